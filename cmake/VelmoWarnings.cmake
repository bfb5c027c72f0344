# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings for the project's own targets; the framework's and the libraries' stay theirs.
option(VELMO_WARNINGS_AS_ERRORS "Treat the project's own warnings as errors" OFF)

add_library(velmo_warnings INTERFACE)
target_compile_options(velmo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wdouble-promotion -Wimplicit-fallthrough
    # Reliable only where the optimiser has ruled out the paths it sees: code built at -O1 (the
    # tests' own) is left to the -O3 builds of what it calls.
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELMO_LESS_OPTIMISED>>>:-Wnull-dereference>
    -Wconversion -Wsign-conversion -Wold-style-cast
    $<$<BOOL:${VELMO_WARNINGS_AS_ERRORS}>:-Werror>
    # In a batch every file but the batch's own is an included one, so a test fixture in a file's
    # anonymous namespace looks like a header's to this check.
    $<$<BOOL:${VELMO_UNITY_BUILD}>:-Wno-subobject-linkage>)
