/*
 * Turns a code page 936 warning text into UTF-8 by comparing its bytes with a fixed table of
 * pairs.
 */
#include "platform/alert_texts.h"

#include <cstring>

namespace tarvel {

const char* AlertTextAsUtf8(const char* cp936) {
    struct Pair {
        const char* cp936;
        const char* utf8;
    };
    static constexpr Pair kPairs[] = {
        {kAlertCaption, "(间隔10秒)提醒"},
        {kTextBadTimeOfDay, "时间设置错误"},
        {kTextNoMarketData, "获取大盘数据失败"},
        {kTextOver2000Bars, "数据大于2000组,请适量减小"},
        {kTextOver5000Bars, "选股数据量不能大于5000"},
        {kTextCannotCreateMapping, "不能创建内存映射文件"},
    };
    if (cp936 == nullptr) return "";
    for (const Pair& pair : kPairs) {
        if (std::strcmp(pair.cp936, cp936) == 0) return pair.utf8;
    }
    // kTextCannotViewMapping has no pair and ends here: it is plain ASCII, the same bytes in
    // UTF-8.
    return cp936;
}

}  // namespace tarvel
