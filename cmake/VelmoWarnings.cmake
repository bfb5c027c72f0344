# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings for the project's own targets; the framework's and the libraries' stay theirs.
option(VELMO_WARNINGS_AS_ERRORS "Treat the project's own warnings as errors" OFF)

add_library(velmo_warnings INTERFACE)
target_compile_options(velmo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wimplicit-fallthrough
    -Wconversion -Wsign-conversion -Wold-style-cast
    $<$<BOOL:${VELMO_WARNINGS_AS_ERRORS}>:-Werror>
    # In a batch every file but the batch's own is an included one, so a test fixture in a file's
    # anonymous namespace looks like a header's to this check.
    $<$<BOOL:${VELMO_UNITY_BUILD}>:-Wno-subobject-linkage>)
