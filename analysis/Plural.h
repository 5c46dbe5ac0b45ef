#pragma once
// Counts in our French texts. French puts 0 and 1 in the singular: "0 chaîne perdue",
// "1 fichier effacé récupérable", "2 fichiers".

#include <cstddef>
#include <string>
#include <string_view>

namespace analysis {

// The form of a word, or of a group of words, that agrees with a count of n.
[[nodiscard]] constexpr std::string_view agree(std::size_t n, std::string_view one, std::string_view many) {
    return n <= 1 ? one : many;
}

// The count followed by the agreeing form: "1 secteur", "3 secteurs".
[[nodiscard]] inline std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + ' ' + std::string(agree(n, one, many));
}

}  // namespace analysis
