#pragma once
// The parts of the page that GTK draws itself (the list a <select> opens, the
// web view's context menu) in the page's dark palette instead of the desktop
// theme's light one, which the page's own style sheet cannot reach.
//
// Main thread only, after GTK is initialised.

namespace qx::gtk {

// The style rules for those parts, in GTK's CSS.
const char* native_theme_css();

// Asks GTK for its dark variant and lays native_theme_css() over the theme for
// every window on the default screen. Once per process; later calls do nothing.
void apply_native_theme();

}  // namespace qx::gtk
