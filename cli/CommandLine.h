#pragma once
// The command line of dravine-cli: CLI11 splits the arguments into commands, options and values;
// every text the user reads is ours. Each command registers itself with one function of the
// command list (CommandList.cpp). Only CommandLine.cpp sees CLI11: each file that includes it
// builds a set of CLI11's validators when the program starts, and destroys it at the end.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

class CommandLine {
public:
    // Checks one value of an option; returns empty when it is taken, or the one-line error in the
    // messages' language.
    using Accept = std::function<std::string(const std::string& value)>;

    // Registers one command of the command list on this command line.
    using AddCommand = void (*)(CommandLine&);
    struct Entry {
        const char* name;
        AddCommand add;
    };

    // A command line over every command of the command list, or over the commands given.
    CommandLine();
    explicit CommandLine(std::span<const Entry> commands);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses the arguments (without the program's name), once per command line. Only the
    // command named first is registered, and of its options only those an argument may name:
    // building every option of every command would cost more than a run of the shorter commands.
    // Returns empty when a command is ready to run, else the first fault as a one-line text in
    // the messages' language (the caller exits with kExitUsage).
    // Faults are named in this order: a bad or missing value, in the order given; an unknown
    // option or a surplus argument; then the checks of the command, in the order added.
    [[nodiscard]] std::string parse(const std::vector<std::string>& args);

    // Runs the command parse() accepted; returns its exit code.
    [[nodiscard]] int run();

    // One argument a command declares, as its help and the shell's completion show it.
    struct Declared {
        enum class Kind : std::uint8_t { Flag, Value, Positional, Positionals };
        std::string names;   // "-o,--output", or a positional's name ("IMAGE")
        Kind kind = Kind::Flag;
    };
    // Every argument a command declares, in the order declared, whatever a command line would
    // name (parse() sets up only those). Empty for a name that is no command.
    [[nodiscard]] static std::vector<Declared> declared(const std::string& command);

    // The arguments parse() was given.
    [[nodiscard]] const std::vector<std::string>& arguments() const { return m_args; }

    // ---- For the functions of the command list ----

    // Adds a command; run is called once its whole command line is parsed and checked.
    CLI::App& addCommand(const std::string& name, const std::string& description, std::function<int()> run);
    // An option that takes one value (names "-o,--output"); missing is the error when no value
    // follows it. Each occurrence is checked; the last one given is the one that counts.
    void addOption(CLI::App& command, const std::string& names, std::string missing, Accept accept);
    // An option without a value.
    void addFlag(CLI::App& command, const std::string& names, bool& into);
    // The positional argument (a command takes at most one); later ones are surplus arguments.
    void addPositional(CLI::App& command, const std::string& name, Accept accept);
    // Every further positional argument, each to accept, in order (a command has these or
    // addPositional's, not both).
    void addPositionals(CLI::App& command, const std::string& name, Accept accept);
    // A check of the whole command line once everything is parsed: empty or the error.
    void addCheck(CLI::App& command, std::function<std::string()> check);

    // Storage for a command's options that lives as long as the command line.
    template <class T>
    T& own() {
        auto p = std::make_shared<T>();
        m_owned.emplace_back(typeid(T), p);
        return *p;
    }
    // The first storage of type T that a command asked for (to read parsed options in tests).
    template <class T>
    [[nodiscard]] const T& owned() const {
        for (const auto& [type, p] : m_owned)
            if (type == typeid(T)) return *static_cast<const T*>(p.get());
        throw std::logic_error("no storage of that type");
    }

private:
    struct Command {
        CLI::App* app = nullptr;
        std::function<int()> run;
        std::vector<std::function<std::string()>> checks;
    };
    struct OptionRule {
        std::string missing;
        Accept accept;
    };

    Command& commandOf(const CLI::App& app);
    [[nodiscard]] std::string acceptValues(const Command& command) const;
    [[nodiscard]] bool named(const std::string& names) const;

    void declare(const CLI::App& command, const std::string& names, Declared::Kind kind);

    std::span<const Entry> m_list;
    // Set by declared(): every option is only noted, none set up.
    bool m_describing = false;
    std::vector<Declared> m_declared;
    std::unique_ptr<CLI::App> m_app;
    std::vector<Command> m_commands;
    std::map<const CLI::Option*, OptionRule> m_rules;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_owned;
    const Command* m_chosen = nullptr;
    std::vector<std::string> m_args;
};

// Every command, in the order of the help text (CommandList.cpp).
[[nodiscard]] std::span<const CommandLine::Entry> commandList();

}  // namespace cli
