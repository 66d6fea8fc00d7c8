#include "Dsp.h"

namespace obt::dsp
{
void DelayLine::prepare (int minSize)
{
    int size = 1;
    while (size < minSize)
        size *= 2;

    buf.assign ((size_t) size, 0.0f);
    mask = size - 1;
    clear();
}

void DelayLine::clear() noexcept
{
    // What lies beyond `live` reads as zero, so forgetting how far writing got empties the ring.
    write = 0;
    live = 0;
}
} // namespace obt::dsp
