/*
 * Registers the interface's enums, components and font loader with the shared registries, along
 * with the render types, so that reflected data can refer to them by name.
 */
#include "platform/ui/ui_types.h"

#include "platform/core/asset_loader.h"
#include "platform/core/reflect_registry.h"
#include "platform/render/render_types.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/font.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_layout.h"
#include "platform/ui/widgets.h"

namespace engine {

void registerUiTypes() {
  registerRenderTypes();
  registerEnum<RenderMode>("RenderMode", {{"screenSpaceOverlay", 0}, {"worldSpace", 1}});
  // The values run row by row from the top, 3 * row + column: middleRight is 3 * 1 + 2 = 5.
  registerEnum<TextAnchor>("TextAnchor", {{"upperLeft", 0}, {"upperCenter", 1}, {"upperRight", 2},
                                        {"middleLeft", 3}, {"middleCenter", 4}, {"middleRight", 5},
                                        {"lowerLeft", 6}, {"lowerCenter", 7}, {"lowerRight", 8}});
  registerComponent<Canvas>("Canvas");
  registerComponent<RectLayout>("RectLayout");
  registerComponent<VerticalLayoutGroup>("VerticalLayoutGroup");
  // The registered name differs from the class name: data has to say Image, not UiImage.
  registerComponent<UiImage>("Image");
  registerComponent<Text>("Text");
  registerComponent<Button>("Button");
  registerComponent<Slider>("Slider");
  registerComponent<ScrollRect>("ScrollRect");
  registerComponent<EventSystem>("EventSystem");
  registerAssetLoader(fontLoader());
}

}  // namespace engine
