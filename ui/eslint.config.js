// Lint rules for the page. Beyond the recommended sets: only src/ipc/ talks to
// the desktop shell, so no screen reaches the web view's message handlers or
// the transport on its own; every back-end call goes through pageApi. Of the
// test helpers (testing/), only the fake back end, which stands in for the
// shell, installs itself as the transport.
import js from "@eslint/js";
import tseslint from "typescript-eslint";

const outsideIpc = {
  "no-restricted-syntax": [
    "error",
    {
      selector: "MemberExpression[property.name='webkit']",
      message: "Only src/ipc/ reaches the web view's message handlers; call pageApi.",
    },
    {
      selector: "MemberExpression[property.name='__qxDispatch']",
      message: "Only src/ipc/ receives the shell's events; use pageApi's subscriptions.",
    },
  ],
  "no-restricted-imports": [
    "error",
    {
      patterns: [
        {
          group: ["**/ipc/transport", "**/ipc/transport.ts", "./transport", "./transport.ts"],
          message: "Only src/ipc/ uses the transport; call pageApi.",
        },
      ],
    },
  ],
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: {
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "@typescript-eslint/no-empty-object-type": "off",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}", "testing/**/*.{ts,tsx}"],
    ignores: ["src/ipc/**", "testing/fakeBackend.ts"],
    rules: outsideIpc,
  },
);
