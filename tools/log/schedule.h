#pragma once

// When samples are taken: on a fixed grid from the start, on the monotonic
// clock, so that the time each exchange takes never adds up into drift.

#include <chrono>
#include <cstdint>
#include <optional>

#include "quantity.h"

// What one driver run needs: the meter's 80 ms wait, the driver's start-up
// and some room for a loaded machine.
inline constexpr duration run_budget{0.1};

// The shortest interval that leaves room for `runs` driver runs one after
// another.
duration shortest_interval(int runs);

// The index of the next sample on the grid start + k × interval: the first
// k whose time is not before `now`, and never one already taken (`after`).
// A sample that ran late (a hung driver) makes the log skip grid points,
// not shift them.
std::int64_t next_tick(duration since_start, duration interval, std::int64_t after);

// How many grid points between the sample at `taken` and the next one at
// `next` were missed: those before the end of a log of `length`, if it has
// one (a point at or past its end would not have been taken anyway).
std::int64_t missed_ticks(std::int64_t taken, std::int64_t next, duration interval,
                          std::optional<duration> length);
