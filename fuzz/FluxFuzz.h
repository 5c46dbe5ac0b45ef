#pragma once
// What the capture targets share: a capture through the decoder, every sector's verdict whole (a
// good status has its bytes), every track's refusal and the container's damage in UTF-8.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/FluxCapture.h"
#include "disk/FluxDisk.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzsupport {

inline void checkDecoded(std::unique_ptr<disk::FluxCapture> capture) {
    std::vector<std::unique_ptr<disk::FluxCapture>> captures;
    captures.push_back(std::move(capture));
    disk::FluxDisk d(std::move(captures), std::nullopt);
    for (const disk::FluxSectorReport& r : d.survey())
        check(r.verdict.status != 0 || !r.verdict.bytes.empty(), "a good sector without its bytes");
    for (const std::string& e : d.trackErrors()) check(validUtf8(e), "track refusal is not UTF-8");
    const base::Said damage = d.containerInfo().damage;
    check(validUtf8(damage.french) && validUtf8(damage.shown), "damage is not UTF-8");
}

// A capture opened by one of the readers: refused with a reason in UTF-8, or decoded.
inline void checkOpened(std::unique_ptr<disk::FluxCapture> capture, const std::string& error) {
    if (!capture) {
        check(!error.empty() && validUtf8(error), "refused without a reason");
        return;
    }
    checkDecoded(std::move(capture));
}

}  // namespace fuzzsupport
