// For a failure the page leaves unreported, where its owner says so.
export const ignore = (): undefined => undefined;
