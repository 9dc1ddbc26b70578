#pragma once

namespace platform
{

// Called first on a thread that does the program's heavy work (fetching, sorting,
// reading the catalogue, exporting). A new thread starts with a copy of its creator's
// vector registers, and the window thread's drawing leaves the upper halves of the
// AVX registers in use. While they are, each SSE instruction of code built for plain
// x86-64 (SQLite, the server client libraries, most of ours) must merge with them: a
// fetch started from the window thread read its rows up to twice as slowly. Clearing
// the upper halves once lets the thread run at full speed (measured: nothing a fetch
// calls sets them again). Does nothing on processors without AVX.
void ClearInheritedVectorState();

} // namespace platform
