import { describe, expect, it } from "vitest";
import { compareContract, type TableRow } from "./contract";

const row = (name: string, ...params: [string, string][]): TableRow => ({
  name,
  params: params.map(([key, type]) => ({ key, type })),
});

describe("compareContract", () => {
  const page = { accounts_remove: ["id"], launcher_play: ["profileId", "serverAddress"], site_news_feed: [] };

  it.each<[string, TableRow[], string[]]>([
    [
      "states and services are not arguments",
      [row("accounts_remove", ["db", ""], ["id", "text"])],
      [],
    ],
    [
      "a renamed argument",
      [row("accounts_remove", ["db", ""], ["accountId", "text"])],
      ["accounts_remove: the back end takes (accountId), the page sends (id)"],
    ],
    [
      "an argument the page does not send",
      [row("accounts_remove", ["id", "text"], ["force", "boolean"])],
      ["accounts_remove: the back end takes (id, force), the page sends (id)"],
    ],
    [
      "arguments in another order",
      [row("launcher_play", ["app", ""], ["serverAddress", "optional text"], ["profileId", "text"])],
      ["launcher_play: the back end takes (serverAddress, profileId), the page sends (profileId, serverAddress)"],
    ],
    [
      "a command the page does not know",
      [row("accounts_purge", ["db", ""])],
      ["accounts_purge: in the back end's table but not in the page's command map"],
    ],
    [
      "a name differing only in case",
      [row("Accounts_remove", ["id", "text"])],
      ["Accounts_remove: in the back end's table but not in the page's command map"],
    ],
    [
      "a row listed twice",
      [row("site_news_feed"), row("site_news_feed")],
      ["site_news_feed: listed twice in the back end's table"],
    ],
    ["an inherited property name is no command", [row("toString")], ["toString: in the back end's table but not in the page's command map"]],
  ])("%s", (_name, rows, problems) => {
    expect(compareContract(rows, page).problems).toEqual(problems);
  });

  it("lists the page's commands the back end has not bound yet", () => {
    expect(compareContract([row("site_news_feed")], page).unbound).toEqual([
      "accounts_remove",
      "launcher_play",
    ]);
  });
});
