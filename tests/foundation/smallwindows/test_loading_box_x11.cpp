// On a real X server the loading box is shown without taking the focus from
// the window the user is typing in.
#include "TestXDisplay.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadingBoxOnX11, TheActiveWindowStaysActiveWhenTheBoxShows)
{
    TestXDisplay display;
    QByteArray output;
    const int code = display.Run(QStringLiteral(TOLV_LOADING_BOX_PROBE), {}, {}, &output);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("kept")) << output.toStdString();
}

} // namespace
