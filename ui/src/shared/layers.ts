// The page's window-wide layers, bottom to top: the z-index each takes in the
// root stacking context. An element placed in one must have no ancestor that
// makes a stacking context of its own (a z-index on a positioned element, a
// transform, a filter, a backdrop blur), or it ranks only among that
// ancestor's children, whatever its own z-index.
export const LAYER = {
  // The account dialog: under the toasts, so that its own refusals read over its backdrop.
  accountDialog: "z-50",
  toasts: "z-[60]",
  // The title bar's open menus and pop-overs: a press meant for them must not land on a toast.
  titleBarMenu: "z-[70]",
  // The error, Updates and preflight dialogs: over all of the above.
  dialog: "z-[80]",
  splash: "z-[100]",
} as const;
