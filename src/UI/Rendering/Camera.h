// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Velmo::UI::Rendering
{
class ICamera
{
public:
    virtual glm::mat4 getProjection(int width, int height) const = 0;
    virtual ~ICamera() = default;
};

// An orthographic camera looking from its eye at its target, z up; the zoom scales the view.
class OrthoCamera : public ICamera
{
public:
    OrthoCamera(glm::vec3 target, glm::vec3 eye, float zoom);

    // One frame height is 1 / zoom world units; the width follows the frame's aspect.
    glm::mat4 getProjection(int width, int height) const override;
    // A right-handed look-at from the eye to the target.
    glm::mat4 getView() const;

    void setEye(glm::vec3 eye) { m_eye = eye; }
    void setZoom(float zoom) { m_zoom = zoom; }
    glm::vec3 getTarget() const { return m_target; }
    glm::vec3 getEye() const { return m_eye; }
    float getZoom() const { return m_zoom; }

private:
    glm::vec3 m_target;
    glm::vec3 m_eye;
    float m_zoom;
};
} // namespace Velmo::UI::Rendering
