// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/Camera.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

namespace Velmo::UI::Rendering
{
// Turns a target, an eye and a zoom into the projection and view matrices of a z-up orthographic
// camera.
OrthoCamera::OrthoCamera(glm::vec3 target, glm::vec3 eye, float zoom) : m_target(target), m_eye(eye), m_zoom(zoom) {}

glm::mat4 OrthoCamera::getProjection(int width, int height) const
{
    // A frame of 800 by 400 at zoom 0.5 gives halves of 2 and 1; height and zoom must not be 0.
    const auto halfWidth = static_cast<float>(width) / static_cast<float>(height) / m_zoom / 2.0f;
    const auto halfHeight = 1.0f / m_zoom / 2.0f;
    return glm::ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, 0.01f, 1000.0f);
}

glm::mat4 OrthoCamera::getView() const
{
    // The line from eye to target must not run along z, or the up vector leaves the sideways axis
    // undefined.
    return glm::lookAtRH(m_eye, m_target, glm::vec3(0.0f, 0.0f, 1.0f));
}
} // namespace Velmo::UI::Rendering
