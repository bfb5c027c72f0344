// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Velmo::Plugin
{
// Makes the processors of this process open the instrument's editor window instead of the
// framework's generic one. The plug-in targets call it before they make their first processor.
void installEditorFactory();
} // namespace Velmo::Plugin
