// Writes a flux capture of a raw image with the test support's encoder, for the whole-process
// tests and the benchmark:
//   dravine-make-flux IMAGE scp|kryoflux|hfe|hfe3 OUT [--revolutions N] [--noisy T,T...] [--double-step empty|ghosts] [--fault C/H/S/KIND[/REVS]]...
// T is a track (cylinder * 2 + head) read with twice the jitter.
// KIND is bad, missing, weak, foreign or deleted, bad@N and weak@N from data byte N; REVS a list
// of revolutions (0,2), every one when left out.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/FluxEncoder.h"
#include "tests/support/TestFiles.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: dravine-make-flux IMAGE scp|kryoflux|hfe|hfe3 OUT [--revolutions N] [--fault C/H/S/KIND[/REVS]]\n");
        return 2;
    }
    const auto image = testsupport::readFile(argv[1]);
    const std::string format = argv[2];
    testsupport::FluxOptions o;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--noisy") {
            std::istringstream list(argv[i + 1]);
            for (std::string t; std::getline(list, t, ',');) o.noisyTracks.push_back(static_cast<unsigned>(std::stoi(t)));
        } else if (opt == "--double-step") {   // empty|ghosts: what the tracks between hold
            o.doubleStep = true;
            o.ghosts = std::string(argv[i + 1]) == "ghosts";
        } else if (opt == "--revolutions") {
            o.revolutions = static_cast<unsigned>(std::atoi(argv[i + 1]));
        } else if (opt == "--fault") {
            std::istringstream in(argv[i + 1]);
            std::string c, h, s, kind, revs;
            std::getline(in, c, '/'), std::getline(in, h, '/'), std::getline(in, s, '/'), std::getline(in, kind, '/');
            std::getline(in, revs);
            testsupport::FluxFault f;
            // KIND@OFFSET: the first data byte struck (bad, weak).
            if (const auto at = kind.find('@'); at != std::string::npos) {
                f.offset = static_cast<std::size_t>(std::stoi(kind.substr(at + 1)));
                kind.resize(at);
            }
            f.cylinder = static_cast<std::uint8_t>(std::stoi(c));
            f.head = static_cast<std::uint8_t>(std::stoi(h));
            f.sector = static_cast<std::uint8_t>(std::stoi(s));
            f.kind = kind == "missing" ? testsupport::FluxFault::MissingId
                     : kind == "weak"  ? testsupport::FluxFault::Weak
                     : kind == "foreign" ? testsupport::FluxFault::ForeignId
                     : kind == "deleted" ? testsupport::FluxFault::Deleted
                                         : testsupport::FluxFault::BadData;
            std::istringstream list(revs);
            for (std::string r; std::getline(list, r, ',');)
                if (!r.empty()) f.revolutions.push_back(static_cast<unsigned>(std::stoi(r)));
            o.faults.push_back(f);
        }
    }
    try {
        const auto e = testsupport::encodeFlux(image, o);
        if (format == "scp")
            testsupport::writeFile(argv[3], testsupport::writeScp(e));
        else if (format == "kryoflux")
            testsupport::writeKryoFlux(e, argv[3]);
        else
            testsupport::writeFile(argv[3], testsupport::writeHfe(e, format == "hfe3"));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "dravine-make-flux: %s\n", ex.what());
        return 1;
    }
    return 0;
}
