#include "platform/worker_thread.h"

namespace platform
{

void ClearInheritedVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    // vzeroupper keeps the lower halves, which is all the code of this thread holds.
    if (avx)
        asm volatile("vzeroupper");
#endif
}

} // namespace platform
