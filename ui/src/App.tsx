import { AppRoot } from "./app/AppRoot";
import { RecorderHud } from "./recorder/RecorderHud";

// The floating recorder window loads the same page with "window=recorder-hud"
// and shows only the recorder widget.
export function isRecorderHud(search: string): boolean {
  return new URLSearchParams(search).get("window") === "recorder-hud";
}

export function App() {
  if (isRecorderHud(window.location.search)) return <RecorderHud />;
  return <AppRoot />;
}
