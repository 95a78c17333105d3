// Record layouts and the centring arithmetic.
#include <gtest/gtest.h>

#include "common/center_math.h"
#include "pack/setup_context.h"

TEST(CenterPosition, TruncatesTowardZeroAndClampsLeftBeforeRight) {
    struct Case {
        int w, h, ol, ot, ow, oh, sw, sh, x, y;
    } cases[] = {
        // centred over the desktop
        {200, 100, 0, 0, 1280, 1024, 1280, 1024, 540, 462},
        // 5 pixels wider than the window below: 2 pixels left of it (-5/2 == -2)
        {105, 50, 300, 300, 100, 50, 1280, 1024, 298, 300},
        // would reach past the right and bottom edges: ends at the edge
        {400, 300, 1100, 900, 200, 200, 1280, 1024, 880, 724},
        // would start left of and above the screen: starts at 0, not tested against the far edge
        {2000, 1500, 0, 0, 100, 100, 1280, 1024, 0, 0},
        // negative truncation toward zero: (-3)/2 == -1
        {103, 53, 10, 10, 100, 50, 1280, 1024, 9, 9},
    };
    for (const Case& c : cases) {
        CenterInput in{c.w, c.h, c.ol, c.ot, c.ow, c.oh, c.sw, c.sh};
        int x = -1, y = -1;
        CenterPosition(in, &x, &y);
        EXPECT_EQ(c.x, x) << "width " << c.w << " over " << c.ol << "," << c.ow;
        EXPECT_EQ(c.y, y) << "height " << c.h << " over " << c.ot << "," << c.oh;
    }
}
