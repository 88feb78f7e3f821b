// The file a fuzz target writes each input to, in a folder of its own: in $TMPDIR where set
// (fuzz/run.sh points it at a folder in memory that it removes afterwards), else in memory
// where the system offers it. Both are removed when the target ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string& ScratchFileName() {
    static std::string path;
    return path;
}

// Call once, from LLVMFuzzerInitialize; `tag` names the folder.
inline const std::string& MakeScratchFile(const char* tag) {
    static char dir[4096];
    for (const char* base : {(const char*)getenv("TMPDIR"), "/dev/shm", "/tmp"}) {
        if (!base || !*base) continue;
        snprintf(dir, sizeof dir, "%s/velk_fuzz_%s_XXXXXX", base, tag);
        if (mkdtemp(dir)) break;
        dir[0] = 0;
    }
    if (!dir[0]) abort();
    ScratchFileName() = std::string(dir) + "/in";
    atexit([] {
        remove(ScratchFileName().c_str());
        rmdir(dir);
    });
    return ScratchFileName();
}
