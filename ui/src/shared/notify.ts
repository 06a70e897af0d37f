// How every screen and dialog shows a toast: a kind, a title and an optional detail.
export type ToastKind = "success" | "error" | "info";
export type Notify = (kind: ToastKind, title: string, detail?: string) => void;
