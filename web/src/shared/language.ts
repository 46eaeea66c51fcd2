/** The interface languages. */
export type Language = 'fr' | 'en';
