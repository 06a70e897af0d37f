// The upload buttons of the shown tab (and, on the mods tab, the archive upload
// and the recorder button): a chosen file is checked by name, handed to the
// back end by its path, and the list read again.
import { useRef, useState, type ChangeEvent } from "react";
import { Upload, Video } from "lucide-react";
import { errorText, pageApi, withUploadPath } from "../../ipc/api";
import type { ProfileRecord } from "../../ipc/records";
import type { Notify } from "../../shared/notify";
import { sendRecorderRequest } from "../../shared/pageEvents";
import { useMounted } from "../../shared/useMounted";
import { UPLOAD_LABEL, uploadRefusal, type Tab } from "./content";
import type { InstalledContent } from "./useInstalledContent";

export const UPLOADS: Record<Exclude<Tab, "modpack">, { label: string; accept: string }> = {
  mod: { label: "Upload Mod (.jar)", accept: ".jar" },
  resourcepack: { label: "Upload Texture (.zip)", accept: ".zip" },
  shader: { label: "Upload Shader (.zip)", accept: ".zip" },
  schematic: { label: "Upload Schematic", accept: ".litematic,.schem,.schematic,.nbt,.zip" },
};

function UploadButton(props: { label: string; accept: string; disabled: boolean; testId: string; onFile: (e: ChangeEvent<HTMLInputElement>) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button className="qrx-btn" disabled={props.disabled} onClick={() => input.current?.click()}>
        <Upload size={14} />
        {props.label}
      </button>
      <input ref={input} type="file" hidden accept={props.accept} data-testid={props.testId} onChange={props.onFile} />
    </>
  );
}

export function UploadBar(props: {
  profile: ProfileRecord;
  tab: Exclude<Tab, "modpack">;
  content: InstalledContent;
  notify: Notify;
  onError: (context: string, message: string) => void;
}) {
  const { profile, tab, content, notify } = props;
  const mounted = useMounted();
  const [uploading, setUploading] = useState(false);

  const upload = async (e: ChangeEvent<HTMLInputElement>, fixedKind?: string) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    const kind = fixedKind ?? tab;
    const label = UPLOAD_LABEL[kind] ?? "Mod";
    const refusal = uploadRefusal(kind, file.name);
    if (refusal) {
      notify("error", refusal[0], refusal[1]);
      return;
    }
    setUploading(true);
    try {
      const stored = await withUploadPath(file, (path) => pageApi.mods.uploadFile(profile.id, path, kind));
      await content.reload();
      if (kind === "mod") await content.launchCheck(true);
      notify("success", `${label} Uploaded`, `${stored} was added to ${profile.name}.`);
    } catch (err) {
      const title = `Upload ${label} Failed`;
      const detail = errorText(err, "The file could not be added.");
      notify("error", title, detail);
      props.onError(title, detail);
    } finally {
      if (mounted.current) setUploading(false);
    }
  };

  return (
    <>
      <UploadButton
        label={uploading ? "Uploading..." : UPLOADS[tab].label}
        accept={UPLOADS[tab].accept}
        disabled={uploading}
        testId={`upload-${tab}`}
        onFile={(e) => void upload(e)}
      />
      {tab === "mod" && (
        <>
          <UploadButton
            label={uploading ? "Uploading..." : "Upload Mods (.zip)"}
            accept=".zip"
            disabled={uploading}
            testId="upload-modzip"
            onFile={(e) => void upload(e, "mod")}
          />
          <button
            className="qrx-btn"
            title="Built-in Screen Recorder — Left-click to Start/Stop · Right-click for Recorder Settings"
            onClick={() => sendRecorderRequest("toggle")}
            onContextMenu={(e) => {
              e.preventDefault();
              sendRecorderRequest("settings");
            }}
          >
            <Video size={14} />
            Recorder
          </button>
        </>
      )}
    </>
  );
}
