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

// The toasts' column: 48 px above the window's bottom, 16 px from its right,
// 320 px wide.
export const TOAST_COLUMN = "right-4 bottom-12 w-80";
// The account dialog lies under the toasts, so its 448 px card keeps clear of
// their column (with 16 px to spare): centred in the window while that leaves
// room, which it does from 1152 px wide (448 + 2 x 352); narrower, its backdrop
// takes as much right padding as the card must move left, so that the card is
// centred in the room beside the column. At the smallest window, 1024 px, the
// card then lies 16 px clear of the toasts.
export const CLEAR_OF_TOASTS = "pr-[max(0px,calc(1152px-100vw))]";
