#pragma once

#include <vector>

#include "engine/object/Color.h"
#include "engine/render/RenderImage.h"

namespace engine {

class Camera;
class Texture;
class UIDrawCall;

// Draws the UI's draw calls on the CPU: textured (nearest texel), vertex-coloured
// triangles, alpha-blended over what is there, clipped by their panels' regions (alpha:
// cut at the edge; soft: fading over the softness). Orthographic cameras map world units to
// pixels; the image spans the screen. Edges follow the top-left rule, so the two triangles
// of a quad never blend a pixel twice.
class UIRasterizer {
public:
    // Every enabled camera in depth order (or one default camera at the origin when there
    // is none), each drawing the draw calls of panels on the layers it renders, in order of
    // sorting order, then render queue.
    static void RenderFrame(RenderImage& image, Color32 clear = {0, 0, 0, 255});
    // The draw calls one camera sees; null is the default camera.
    static void RenderCamera(RenderImage& image, const Camera* camera);
    // The draw calls in the order they draw.
    static std::vector<const UIDrawCall*> DrawOrder(const Camera* camera);
    // One draw call.
    static void Draw(RenderImage& image, const UIDrawCall& dc, const Camera* camera);

    // The last frame the host drew (for --screenshot); empty until one is drawn.
    static RenderImage& lastFrame();
};

}  // namespace engine
