#pragma once
// Pins the process's unseeded random source for a test: the scripted draws in
// order, then the last one again (0 for an empty script). Restores the
// default source when it goes out of scope.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Foundation/SxSystem.h"

class ScriptedRandom {
public:
    explicit ScriptedRandom(std::vector<uint32_t> script) {
        Script() = std::move(script);
        Count() = 0;
        SxPlatform::SetRandomSource(&Next);
    }
    ~ScriptedRandom() { SxPlatform::SetRandomSource(nullptr); }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

    // How many draws were taken since the script was set.
    static size_t DrawCount() { return Count(); }

private:
    static std::vector<uint32_t>& Script() {
        static std::vector<uint32_t> script;
        return script;
    }
    static size_t& Count() {
        static size_t count = 0;
        return count;
    }
    static uint32_t Next() {
        const std::vector<uint32_t>& s = Script();
        const uint32_t v = s.empty() ? 0 : s[std::min(Count(), s.size() - 1)];
        ++Count();
        return v;
    }
};
