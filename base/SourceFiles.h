#pragma once
// What a reader of disks answers to a writer of files: whether a path is one of the files it
// reads, so that nothing is ever written over the disk or image being rescued. The disk service
// answers it (disk/DiskService.h); the file writer (base/OutputFile.h) asks it.

#include <string>

namespace base {

struct SourceFiles {
    virtual ~SourceFiles() = default;
    // True when writing to path would overwrite what is being read (the device or image, a file
    // it reads such as a mapfile, or a loop device's backing file).
    [[nodiscard]] virtual bool isSource(const std::string& path) const { (void)path; return false; }
    // True when path is the mapfile being read (a subset of isSource()), so that a refusal names
    // the map rather than the image.
    [[nodiscard]] virtual bool isSourceMap(const std::string& path) const { (void)path; return false; }
};

}  // namespace base
