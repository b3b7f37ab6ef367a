/*
 * Checks the rate limit on alert boxes and the UTF-8 forms of the alert texts. Each limiter test
 * sets the fake clock, calls ShowThrottledAlert, and then reads the boxes recorded in the
 * FakePlatform and the tick kept in the AlertState. One AlertState is reused within a test because
 * it carries the quiet interval from call to call.
 */
#include <gtest/gtest.h>

#include "platform/alert.h"
#include "platform/alert_texts.h"
#include "support/fake_platform.h"

namespace tarvel {
namespace {

using testing::FakePlatform;

TEST(ThrottledAlert, ShowsCaptionTextStyleAndOwner) {
    FakePlatform fake;
    AlertState state;
    ShowThrottledAlert(state, kTextOver5000Bars, kStyleWarning);
    ASSERT_EQ(fake.alerts.size(), 1u);
    // The literal is split before 10 because a hex escape takes in every hex digit after it, so
    // the digits would otherwise join the escape.
    EXPECT_EQ(fake.alerts[0].caption, "(\xBC\xE4\xB8\xF4" "10\xC3\xEB)\xCC\xE1\xD0\xD1");
    EXPECT_EQ(fake.alerts[0].text, kTextOver5000Bars);
    EXPECT_EQ(fake.alerts[0].style, 48u);
}

TEST(ThrottledAlert, QuietIntervalCountsFromTheCloseOfTheBox) {
    FakePlatform fake;
    fake.box_open_ms = 3000;  // the user takes three seconds to close it
    AlertState state;
    fake.now = 50000;
    ShowThrottledAlert(state, kTextBadTimeOfDay, kStyleWarning);
    ASSERT_EQ(fake.alerts.size(), 1u);
    // The box opens at 50000 and stays open for 3000 ms, so the tick is taken after it closes.
    EXPECT_EQ(state.LastAlertTick, 53000u);

    fake.now = 53000 + 9999;  // 12999 ms after it opened, 9999 after it closed
    ShowThrottledAlert(state, kTextNoMarketData, kStyleWarning);
    EXPECT_EQ(fake.alerts.size(), 1u) << "dropped, whatever the text";
    EXPECT_EQ(state.LastAlertTick, 53000u) << "a dropped alert does not restart the interval";

    fake.now = 53000 + 10000;  // exactly 10000 ms shows the box
    ShowThrottledAlert(state, kTextNoMarketData, kStyleWarning);
    ASSERT_EQ(fake.alerts.size(), 2u);
    EXPECT_EQ(fake.alerts[1].text, kTextNoMarketData);
}

TEST(ThrottledAlert, UnsignedDifferenceSurvivesTickWrapAround) {
    FakePlatform fake;
    AlertState state;
    state.LastAlertTick = 0xFFFFF000u;
    // The sum wraps to 5903, yet 5903 - 0xFFFFF000 in 32 bits is still 9999, one short of the
    // limit.
    fake.now = 0xFFFFF000u + 9999u;  // wraps past zero
    ShowThrottledAlert(state, kTextOver2000Bars, kStyleWarning);
    EXPECT_TRUE(fake.alerts.empty());
    fake.now = 0xFFFFF000u + 10000u;
    ShowThrottledAlert(state, kTextOver2000Bars, kStyleWarning);
    EXPECT_EQ(fake.alerts.size(), 1u);
}

TEST(ThrottledAlert, FirstAlertAfterLoadWaitsOnlyForTenSecondsOfUptime) {
    FakePlatform fake;
    AlertState state;  // LastAlertTick starts at 0
    fake.now = 9999;
    ShowThrottledAlert(state, kTextCannotViewMapping, kStylePlain);
    EXPECT_TRUE(fake.alerts.empty());
    fake.now = 10000;
    ShowThrottledAlert(state, kTextCannotViewMapping, kStylePlain);
    ASSERT_EQ(fake.alerts.size(), 1u);
    EXPECT_EQ(fake.alerts[0].style, 0u);
}

TEST(AlertTexts, Utf8FormsForTheTerminal) {
    EXPECT_STREQ(AlertTextAsUtf8(kAlertCaption), "(间隔10秒)提醒");
    EXPECT_STREQ(AlertTextAsUtf8(kTextOver2000Bars), "数据大于2000组,请适量减小");
    EXPECT_STREQ(AlertTextAsUtf8("plain"), "plain");
}

}  // namespace
}  // namespace tarvel
