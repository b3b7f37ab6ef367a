// The warning texts, as the code page 936 bytes the message box receives.
#pragma once

namespace tarvel {

// "(间隔10秒)提醒"
inline constexpr char kAlertCaption[] = "(\xBC\xE4\xB8\xF4" "10\xC3\xEB)\xCC\xE1\xD0\xD1";
// "时间设置错误"
inline constexpr char kTextBadTimeOfDay[] = "\xCA\xB1\xBC\xE4\xC9\xE8\xD6\xC3\xB4\xED\xCE\xF3";
// "获取大盘数据失败"
inline constexpr char kTextNoMarketData[] =
    "\xBB\xF1\xC8\xA1\xB4\xF3\xC5\xCC\xCA\xFD\xBE\xDD\xCA\xA7\xB0\xDC";
// "数据大于2000组,请适量减小"
inline constexpr char kTextOver2000Bars[] =
    "\xCA\xFD\xBE\xDD\xB4\xF3\xD3\xDA" "2000\xD7\xE9,\xC7\xEB\xCA\xCA\xC1\xBF\xBC\xF5\xD0\xA1";
// "选股数据量不能大于5000"
inline constexpr char kTextOver5000Bars[] =
    "\xD1\xA1\xB9\xC9\xCA\xFD\xBE\xDD\xC1\xBF\xB2\xBB\xC4\xDC\xB4\xF3\xD3\xDA" "5000";
// "不能创建内存映射文件"
inline constexpr char kTextCannotCreateMapping[] =
    "\xB2\xBB\xC4\xDC\xB4\xB4\xBD\xA8\xC4\xDA\xB4\xE6\xD3\xB3\xC9\xE4\xCE\xC4\xBC\xFE";
inline constexpr char kTextCannotViewMapping[] = "Can not View Memory Map";

// Message-box styles the library uses.
inline constexpr unsigned kStyleWarning = 48;  // warning icon, OK button
inline constexpr unsigned kStylePlain = 0;     // OK button only

// The UTF-8 form of one of the texts above, for terminals; any other text is
// returned unchanged.
const char* AlertTextAsUtf8(const char* cp936);

}  // namespace tarvel
