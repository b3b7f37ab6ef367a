/*
 * Replays a chain of export names without running anything, keeping in one EngineWalk the
 * structure engine's stage and the last call of each engine. Step checks a name against the
 * transition tables, then moves the walk on even after an ordering problem, so later calls are
 * judged as if the faulty one had run. CheckChain stops at the first problem, while
 * CallingOrderProblems walks to the end and collects them.
 */
#include "host/calling_order.h"

#include "host/export_table.h"
#include "structure/stage_state.h"

namespace tarvel {
namespace {

// The name of the previous call of the same engine in the chain, or empty.
struct EngineWalk {
    StructureStage structure = StructureStage::kEmpty;
    std::string_view last_structure_call;
    std::string_view last_smooth_call;
};

std::string RightAfterProblem(const StageTransition& row, std::string_view previous) {
    if (row.right_after.empty() || previous == row.right_after) return "";
    return std::string(row.stage) + " needs " + std::string(row.right_after) + " right before it (" +
           std::string(row.right_after_why) + ")";
}

// The problem of one call, "" when there is none; moves the walk on.
std::string Step(EngineWalk& walk, std::string_view name) {
    const ExportEntry* entry = FindExport(name);
    // An unknown name leaves the walk as it was; the next call is judged against the last known
    // one.
    if (entry == nullptr) return "unknown export '" + std::string(name) + "'";
    std::string problem;
    if (const StageTransition* row = FindStageTransition(name)) {
        problem = RightAfterProblem(*row, walk.last_structure_call);
        // may_follow is a set of stage bits. It is tested only when the right-before rule holds,
        // so a call reports one problem at most.
        if (problem.empty() && (row->may_follow & StageBit(walk.structure)) == 0)
            problem = std::string(name) + " " + std::string(WhatIsMissing(walk.structure));
        walk.structure = StageAfter(walk.structure, *row);
        walk.last_structure_call = entry->name;
    } else if (entry->family == ExportFamily::kSmooth) {
        for (const StageTransition& smooth : kSmoothTransitions)
            if (smooth.stage == name) problem = RightAfterProblem(smooth, walk.last_smooth_call);
        walk.last_smooth_call = entry->name;
    }
    return problem;
}

}  // namespace

std::string CheckChain(std::span<const std::string_view> chain) {
    EngineWalk walk;
    for (std::string_view name : chain) {
        std::string problem = Step(walk, name);
        if (!problem.empty()) return problem;
    }
    return "";
}

std::vector<std::string> CallingOrderProblems(std::span<const std::string_view> chain) {
    EngineWalk walk;
    std::vector<std::string> problems;
    for (std::string_view name : chain) {
        std::string problem = Step(walk, name);
        if (!problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}

}  // namespace tarvel
