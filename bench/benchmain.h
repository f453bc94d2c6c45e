#pragma once

// Every benchmark program shares this main: it runs the benchmarks and then
// prints, for each benchmark "X" with a sibling "X/floor", how many times
// slower X is than that floor. The ratio is
// the figure that matters; absolute times depend on the machine.
//
// Name benchmarks "<case>" and "<case>/floor", e.g. "FileWriter/text" and
// "FileWriter/text/floor"; a further floor of the same case is named
// "<case>/floor-<what>" and gets a ratio line of its own.
//
// On a shared machine, run with --benchmark_repetitions=N and
// --benchmark_enable_random_interleaving=true: each case is then timed in N
// repetitions interleaved with its floor's, and the ratio is that of their
// medians.
