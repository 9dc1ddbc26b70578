#include "results/block_pool.h"

#include <QCoreApplication>
#include <QTimer>
#include <cassert>
#include <new>
#include <sys/mman.h>

namespace
{
// Freed blocks kept for the next results (256 MB at most), and for how long. Marked free
// for the kernel instead, they would cost a fault or more per page again when written.
// Plain 4 KB pages: huge pages fault in fewer steps, but where we measured, a fresh
// run's huge pages took five times as long to appear.
constexpr size_t PoolBlocks = 128;
constexpr int PoolKeepMs = 30000;
} // namespace

TBlockPool &TBlockPool::Instance()
{
    static TBlockPool *pool = new TBlockPool;
    return *pool;
}

std::byte *TBlockPool::Take()
{
    {
        const std::lock_guard lock(Lock);
        LastUse = std::chrono::steady_clock::now();
        if (!Free.empty()) {
            std::byte *block = Free.back();
            Free.pop_back();
            return block;
        }
    }
    void *block =
        mmap(nullptr, BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::byte *>(block);
}

void TBlockPool::Give(std::byte *ABlock)
{
    {
        const std::lock_guard lock(Lock);
        LastUse = std::chrono::steady_clock::now();
        if (Free.size() < PoolBlocks && QCoreApplication::instance()) {
            Free.push_back(ABlock);
            if (!TrimPending) {
                TrimPending = true;
                ScheduleTrim(PoolKeepMs);
            }
            return;
        }
    }
    munmap(ABlock, BlockBytes);
}

char *TBlockPool::Take(size_t ASize)
{
    assert(ASize == BlockBytes);
    Q_UNUSED(ASize);
    return reinterpret_cast<char *>(Take());
}

void TBlockPool::Give(char *AChunk, size_t ASize)
{
    assert(ASize == BlockBytes);
    Q_UNUSED(ASize);
    Give(reinterpret_cast<std::byte *>(AChunk));
}

void TBlockPool::ScheduleTrim(int AMs)
{
    // The timer runs on the application's thread, whichever thread gave the block.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, AMs] { QTimer::singleShot(AMs, QCoreApplication::instance(), [this] { Trim(); }); },
        Qt::QueuedConnection);
}

void TBlockPool::Trim()
{
    std::vector<std::byte *> released;
    {
        const std::lock_guard lock(Lock);
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - LastUse)
                              .count();
        if (idle < PoolKeepMs && !Free.empty()) {
            ScheduleTrim(static_cast<int>(PoolKeepMs - idle));
            return;
        }
        released.swap(Free);
        TrimPending = false;
    }
    for (std::byte *block : released)
        munmap(block, BlockBytes);
}
