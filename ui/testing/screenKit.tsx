// Mounting and driving a screen in the page's unit tests.
import { Blob as NodeBlob } from "node:buffer";
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { expect } from "vitest";
import { removeFakeBackend } from "./fakeBackend";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLElement;
  render(el: ReactElement): Promise<void>;
  unmount(): void;
}

let current: Root | undefined;

export async function mountScreen(el: ReactElement): Promise<Mounted> {
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  current = root;
  await act(async () => root.render(el));
  return {
    host,
    render: (next) => act(async () => root.render(next)),
    unmount: () => {
      act(() => root.unmount());
      if (current === root) current = undefined;
    },
  };
}

export function cleanupScreens() {
  if (current) act(() => current!.unmount());
  current = undefined;
  document.body.replaceChildren();
  removeFakeBackend();
}

export const buttons = (scope: ParentNode) => [...scope.querySelectorAll("button")];
export const button = (scope: ParentNode, text: string) => buttons(scope).find((b) => b.textContent?.trim() === text.trim());

export const click = (el: Element | undefined | null) =>
  act(async () => {
    expect(el).toBeTruthy();
    el!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });

export async function setValue(el: Element | null, value: string) {
  expect(el).toBeTruthy();
  await act(async () => {
    const proto =
      el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el!.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

export async function setChecked(el: Element | null, checked: boolean) {
  expect(el).toBeTruthy();
  await act(async () => {
    if ((el as HTMLInputElement).checked !== checked) (el as HTMLInputElement).click();
  });
}

// A chosen file as the web view hands it: no native path, readable in slices.
export function chosenFile(name: string, size = 16) {
  const bytes = new Uint8Array(size).map((_, i) => i % 251);
  return { name, size, slice: (a: number, b: number) => new NodeBlob([bytes.subarray(a, b)]) as unknown as Blob };
}

export async function choose(input: Element | null, file: object) {
  expect(input).toBeTruthy();
  await act(async () => {
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input!.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

// Lets pending promise chains run to their end.
export const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

// A promise settled from the outside.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
