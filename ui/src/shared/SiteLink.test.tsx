import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { installFakeBackend, removeFakeBackend } from "../../testing/fakeBackend";
import { makePageConfig } from "./config";
import { SiteLink } from "./SiteLink";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  removeFakeBackend();
  document.body.innerHTML = "";
});

async function render(siteUrl: string) {
  const host = document.body.appendChild(document.createElement("div"));
  await act(async () =>
    createRoot(host).render(<SiteLink path="/privacy" config={makePageConfig(siteUrl)}>Privacy</SiteLink>),
  );
  return host.querySelector("button")!;
}

describe("SiteLink", () => {
  it("opens the site's page in the browser", async () => {
    const fake = installFakeBackend({ open_external: () => null });
    const link = await render("https://quarrix-client.example");
    await act(async () => link.click());
    expect(fake.callsOf("open_external")).toEqual([{ url: "https://quarrix-client.example/privacy" }]);
  });

  it("is disabled with the reason as its title without a site", async () => {
    const fake = installFakeBackend();
    const link = await render("");
    expect(link.disabled).toBe(true);
    expect(link.title).toBe("No product site is set in this build.");
    await act(async () => link.click());
    expect(fake.calls).toEqual([]);
  });
});
