#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes src/Analysis/ColourMapData.h, the published colour maps of the analysis displays.

Run by hand after `apt-get install python3-matplotlib python3-seaborn r-cran-viridislite`; the
build uses the checked-in output and needs none of these packages. Sources (Debian 12):
  inferno, magma, viridis, turbo: python3-matplotlib 3.6.3, matplotlib/_cm_listed.py
      (Matplotlib licence; the authors published viridis, magma and inferno as CC0, turbo is
      Copyright Google LLC under the Apache License 2.0)
  rocket, mako: python3-seaborn 0.12.2, seaborn/cm.py (BSD-3-Clause, Copyright Michael Waskom)
  cividis: r-cran-viridislite 0.4.1, viridis.map option "E" (MIT, Copyright Simon Garnier,
      Noam Ross, Bob Rudis); matplotlib carries a later revision of cividis, which is not used.
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import matplotlib  # noqa: E402
from matplotlib import _cm_listed  # noqa: E402
import seaborn  # noqa: E402
from seaborn import cm as seaborn_cm  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src" / "Analysis" / "ColourMapData.h"


def viridislite(option):
    script = ("m <- viridisLite:::viridis.map; m <- m[m$opt == '%s', ]; "
              "write.table(m[, c('R', 'G', 'B')], sep=' ', row.names=FALSE, col.names=FALSE)" % option)
    text = subprocess.run(["Rscript", "-e", script], check=True, capture_output=True, text=True).stdout
    return [[float(v) for v in line.split()] for line in text.splitlines() if line.strip()]


def r_package_version(name):
    script = "cat(as.character(packageVersion('%s')))" % name
    return subprocess.run(["Rscript", "-e", script], check=True, capture_output=True, text=True).stdout.strip()


MAPS = [
    ("k_cividis", viridislite("E"), "r-cran-viridislite %s, viridis.map option E" % r_package_version("viridisLite")),
    ("k_inferno", _cm_listed._inferno_data, "matplotlib %s, _cm_listed.py" % matplotlib.__version__),
    ("k_magma", _cm_listed._magma_data, "matplotlib %s, _cm_listed.py" % matplotlib.__version__),
    ("k_mako", seaborn_cm._mako_lut, "seaborn %s, cm.py" % seaborn.__version__),
    ("k_rocket", seaborn_cm._rocket_lut, "seaborn %s, cm.py" % seaborn.__version__),
    ("k_turbo", _cm_listed._turbo_data, "matplotlib %s, _cm_listed.py" % matplotlib.__version__),
    ("k_viridis", _cm_listed._viridis_data, "matplotlib %s, _cm_listed.py" % matplotlib.__version__),
]


def literal(value):
    text = "%.9g" % value
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def main():
    lines = [
        "// SPDX-License-Identifier: GPL-3.0-or-later",
        "// Written by scripts/generate-colour-maps.py; do not edit. Sources and licences are named there.",
        "#pragma once",
        "",
        "#include <array>",
        "",
        "namespace ondrel::ColourMapData",
        "{",
        "// 256 RGB triples each.",
        "// clang-format off",
    ]
    for name, data, source in MAPS:
        assert len(data) == 256 and all(len(c) == 3 for c in data), name
        lines.append("// %s" % source)
        lines.append("inline constexpr std::array<float, 768> %s{" % name)
        for r, g, b in data:
            lines.append("    %s, %s, %s," % (literal(r), literal(g), literal(b)))
        lines.append("};")
    lines.append("// clang-format on")
    lines.append("} // namespace ondrel::ColourMapData")
    OUTPUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
