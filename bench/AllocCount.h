// Heap allocation count of a benchmark program: every operator new, and every malloc and calloc
// of the project's code, once the program links bench/AllocCount.cpp and wraps malloc and calloc
// (orv_bench_count_allocs in bench/CMakeLists.txt).
#pragma once

// Allocations so far, from any thread.
long fgBenchAllocs();
