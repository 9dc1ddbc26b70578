#pragma once

#include "db/value.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

// Blocks of BlockBytes straight from the system for the rows and bytes of result lists,
// and the blocks of closed results handed to the next ones. The kernel zeroes a fresh
// page on its first touch, which costs several times as much as filling it with rows; a
// run that follows a closed one (the usual rerun) fills pages already in place. Kept
// blocks not taken again within KeepMs go back to the system, so the memory of a closed
// result does not stay with the program. Safe to use from any thread.
class TBlockPool : public db::TChunkSource
{
public:
    static constexpr size_t BlockBytes = 2 << 20;

    // The program's one pool; never destroyed, as results may be freed while the
    // program's statics go away.
    static TBlockPool &Instance();

    // A block of BlockBytes; raises std::bad_alloc.
    std::byte *Take();
    void Give(std::byte *ABlock);

    // db::TChunkSource, for arenas whose chunk size is BlockBytes.
    char *Take(size_t ASize) override;
    void Give(char *AChunk, size_t ASize) override;

private:
    TBlockPool() = default;
    void ScheduleTrim(int AMs);
    void Trim();

    std::mutex Lock;
    std::vector<std::byte *> Free;
    std::chrono::steady_clock::time_point LastUse;
    bool TrimPending = false;
};
