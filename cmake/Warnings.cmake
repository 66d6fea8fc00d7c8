# Our own targets build with warnings on; JUCE's sources are compiled inside obt_juce without them.
add_library(obt_warnings INTERFACE)
target_compile_options(obt_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Woverloaded-virtual)

# Floating-point results must be reproducible across machines: slice decisions sit on thresholds.
add_library(obt_strict_fp INTERFACE)
target_compile_options(obt_strict_fp INTERFACE -fno-fast-math -ffp-contract=off)
