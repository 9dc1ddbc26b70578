#pragma once

namespace platform
{

// Shows the wait cursor for exactly as long as it lives, however the work it covers
// ends. Guards nest.
class TWaitCursor
{
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace platform
