// The palette, the slice colours, the typefaces, and the geometry behind the theme's drawing.

#include "UiTestSupport.h"

#include "Theme.h"

namespace obt::test
{
namespace theme = obt::theme;

TEST (ThemeColours, SliceColoursWrapEveryInteger)
{
    EXPECT_EQ (theme::colour::slice (16), theme::colour::slice (0));
    EXPECT_EQ (theme::colour::slice (-1), theme::colour::slice (15));
    EXPECT_EQ (theme::colour::slice (0).getARGB(), 0xffff6fb5u);
}
} // namespace obt::test
