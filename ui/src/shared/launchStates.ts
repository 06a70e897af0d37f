// The launch states the page tells apart. "launching" is not one of the back
// end's states, but the page counts it as starting too.
export const STARTING_STATES = ["preparing", "downloading", "launching"];
// While a game starts or runs, Play is refused.
export const BUSY_STATES = [...STARTING_STATES, "running"];
// The states a game's end leaves.
export const GAME_ENDS = ["exited", "stopped", "crashed"];

export const isStarting = (state: string) => STARTING_STATES.includes(state);
