#pragma once
// Canvases: the roots of interface element trees.
//
// A screen-space canvas (the HUD) covers the screen, or the eye image in
// stereo, and is drawn over the scene; its rectangle is the screen size divided
// by scaleFactor, centred on the canvas origin. A world-space canvas is a panel
// placed in the town by its object's transform: its rectangle is `size` canvas
// units centred on the object, and the object's scale turns canvas units into
// metres (a scale of 0.01 gives 100 units a metre). It is drawn in 3D by every
// camera that sees its layer, and hit through its event camera's rays.
//
// Switching the component off (setEnabled(false)) hides the canvas and takes it
// out of raycasts. A canvas inside another canvas's tree lays out as an element
// of it; switching it off hides its own subtree. Draw and raycast order come
// from the root canvas.
#include <vector>

#include "platform/core/reflect.h"
#include "platform/render/camera.h"
#include "platform/ui/rect_layout.h"

namespace engine {

enum class RenderMode { screenSpaceOverlay, worldSpace };

class Canvas final : public Component {
 public:
  RenderMode renderMode = RenderMode::screenSpaceOverlay;
  int sortingOrder = 0;              // higher draws later, on top, and is hit first
  float scaleFactor = 1;             // screen space: screen pixels per canvas unit, > 0
  Vector2 size{100, 100};            // world space: canvas units
  Handle<Camera> worldCamera;        // world space: the event camera; empty: the main camera
  bool depthTest = true;             // world space: false draws it over the scene (a panel on the camera)

  ~Canvas() override;

  bool isRootCanvas() const;
  Canvas& rootCanvas();
  // The canvas's own rectangle, in its local space (centred on its origin).
  UiRect rect() const;
  // World space: the event camera (worldCamera, else the main camera; may be
  // null). Screen space: null.
  Camera* eventCamera() const;
  // From the root canvas's local space to the space it is drawn and hit in:
  // world space for world canvases, screen pixels for screen canvases.
  Matrix4 canvasToSpace() const;

  // Enabled root canvases of `world`, in enable order.
  static std::vector<Canvas*> rootCanvases(const World& world);

  static void describe(Describe<Canvas>& d);

 protected:
  void onEnable() override;
  void onDisable() override;
};

// The pixel size that screen canvases cover: the eye image in stereo, else the
// screen (1280 × 720 without a renderer).
Vector2 uiScreenSize(const World& world);

}  // namespace engine
