// The structure engine's stage: what its arrays hold after the last stage
// that ran, and the one table of which stage may follow which. The stages
// hand their results on through the engine, so a stage called out of this
// order works on whatever the engine holds (zeros after load) rather than
// on the series it expects.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvel {

enum class StructureStage : uint8_t {
    kEmpty,       // no series: after load, or after a kxian or fenxing the engine could not hold
    kBarsLoaded,  // fenxing loaded and merged the bars and cleared every mark
    kFractals,    // kxian marked the fractals
    kStrokes,     // bi kept the stroke ends
    kSegments,    // duan or duan2 kept the segment ends and listed them
    kAreaRatios,  // macds replaced the marks with run starts and the highs with area ratios
};

// A set of stages, one bit each.
using StageSet = uint32_t;
constexpr StageSet StageBit(StructureStage stage) { return StageSet{1} << static_cast<uint32_t>(stage); }
inline constexpr StageSet kAnyStage = ~StageSet{0};
inline constexpr StageSet kStrokesOrSegments = StageBit(StructureStage::kStrokes) | StageBit(StructureStage::kSegments);
inline constexpr StageSet kMarked = StageBit(StructureStage::kFractals) | kStrokesOrSegments;

struct StageTransition {
    std::string_view stage;  // the export
    StageSet may_follow;     // the stages it serves its purpose in
    // The call of this engine that must come right before it (calls of
    // other subsystems between the two do not matter), or empty.
    std::string_view right_after = {};
    std::string_view right_after_why = {};
    bool keeps_stage = false;  // leaves the engine's stage as it found it
    // Otherwise the stage it leaves (an empty engine stays empty).
    StructureStage leaves = StructureStage::kEmpty;
};

// Each row says what a stage needs and what it leaves. kxian and fenxing
// load the record's series from any stage; fenxing's merged bars carry no
// marks, so the mark readers need kxian again after it. macds hands its
// area ratios to macdsnum in the engine's highs (see StoreAreaRatio); the
// stages after it read those ratios as highs and its run starts as marks.
inline constexpr StageTransition kStructureTransitions[] = {
    {.stage = "kxian", .may_follow = kAnyStage, .leaves = StructureStage::kFractals},
    {.stage = "fenxing", .may_follow = kAnyStage, .leaves = StructureStage::kBarsLoaded},
    {.stage = "bi", .may_follow = kMarked, .leaves = StructureStage::kStrokes},
    {.stage = "duan", .may_follow = kStrokesOrSegments, .leaves = StructureStage::kSegments},
    {.stage = "duan2", .may_follow = kStrokesOrSegments, .leaves = StructureStage::kSegments},
    {.stage = "zg", .may_follow = kStrokesOrSegments, .keeps_stage = true},
    {.stage = "zd",
     .may_follow = kAnyStage,
     .right_after = "zg",
     .right_after_why = "zd draws the zones of the last zg",
     .keeps_stage = true},
    {.stage = "tongji", .may_follow = kStrokesOrSegments, .keeps_stage = true},
    {.stage = "buy2_2", .may_follow = kStrokesOrSegments, .keeps_stage = true},
    {.stage = "macds",
     .may_follow = StageBit(StructureStage::kSegments),
     .leaves = StructureStage::kAreaRatios},
    {.stage = "macdsnum",
     .may_follow = kAnyStage,
     .right_after = "macds",
     .right_after_why = "macdsnum reads the area ratios macds leaves in the engine",
     .keeps_stage = true},
};

// The row of a structure stage, or null for any other export.
constexpr const StageTransition* FindStageTransition(std::string_view stage) {
    for (const StageTransition& row : kStructureTransitions)
        if (row.stage == stage) return &row;
    return nullptr;
}

// The stage the engine is in after `row` ran in `stage`.
constexpr StructureStage StageAfter(StructureStage stage, const StageTransition& row) {
    if (row.keeps_stage) return stage;
    const bool loads = row.stage == "kxian" || row.stage == "fenxing";
    if (stage == StructureStage::kEmpty && !loads) return StructureStage::kEmpty;
    return row.leaves;
}

// What a stage that needs more than the engine holds must have before it,
// by the stage the engine is in; one line, without the stage's name.
constexpr std::string_view WhatIsMissing(StructureStage stage) {
    switch (stage) {
        case StructureStage::kEmpty: return "needs kxian earlier in the chain (kxian loads the bars)";
        case StructureStage::kBarsLoaded:
            return "needs kxian again after fenxing (fenxing reloads the bars and clears every mark)";
        case StructureStage::kFractals: return "needs bi earlier in the chain (bi turns the fractals into strokes)";
        case StructureStage::kStrokes:
            return "needs duan or duan2 earlier in the chain (macds measures after segment ends)";
        case StructureStage::kSegments: return "";
        case StructureStage::kAreaRatios:
            return "needs kxian again after macds (macds replaces the marks and the highs)";
    }
    return "";
}

// The second engine has one hand-off: newbi filters the marks of the
// newkxian call right before it.
inline constexpr StageTransition kSmoothTransitions[] = {
    {.stage = "newkxian", .may_follow = kAnyStage, .keeps_stage = true},
    {.stage = "newbi",
     .may_follow = kAnyStage,
     .right_after = "newkxian",
     .right_after_why = "newbi filters the marks of the last newkxian",
     .keeps_stage = true},
};

}  // namespace tarvel
