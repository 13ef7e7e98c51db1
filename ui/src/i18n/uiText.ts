/**
 * Marks a Portuguese source text that a function hands back for a screen to translate later
 * (the catalogue check finds the texts through this name). It returns the text unchanged.
 */
export const uiText = (text: string) => text;
