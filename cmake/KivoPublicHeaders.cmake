# The framework's public API: the headers a game includes, installed as
# <kivo/...>. Everything else (platform seams, decoders, loop and demo
# internals) stays in the source tree. A public header may include only other
# public headers; the staging step refuses anything else.
set(KIVO_PUBLIC_HEADERS
  kivo.h
  app/KivoAppBase.h
  app/Keys.h
  app/RunApp.h
  app/DataFolder.h
  platform/Clock.h
  platform/WindowMessages.h
  platform/UserPaths.h
  widgets/Widget.h
  widgets/WidgetManager.h
  widgets/Dialog.h
  widgets/CursorWidget.h
  widgets/ButtonWidget.h
  widgets/CheckboxWidget.h
  widgets/SliderWidget.h
  widgets/TabStops.h
  graphics/Color.h
  graphics/Rect.h
  graphics/Point.h
  graphics/Insets.h
  graphics/Span.h
  graphics/DrawMode.h
  graphics/Graphics.h
  graphics/Image.h
  graphics/MemoryImage.h
  graphics/NativeDisplay.h
  graphics/CelAnimation.h
  graphics/DDImage.h
  graphics/LockedSurface.h
  fonts/Font.h
  fonts/ImageFont.h
  fonts/ActiveFontLayer.h
  fonts/SysFont.h
  fonts/Unicode.h
  resources/Buffer.h
  resources/Common.h
  resources/ResourceManager.h
  resources/ImageLib.h
  resources/XMLParser.h
  sound/SoundManager.h
  sound/SoundInstance.h
  sound/DSoundManager.h
  sound/MusicInterface.h)
