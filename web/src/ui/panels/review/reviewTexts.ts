// The texts of the review panel and of the opinion list, beside the copy table's keys they use.
import type { Language } from '../../../shared/language';

export interface ReviewTexts {
  approve: string;
  changes: string;
  same: string;
  other: string;
  history: string;
  dates: string;
  key: string;
  saving: string;
  saved: string;
  message: string;
  nameRequired: string;
  about: string;
  older: string;
}

export const REVIEW_TEXTS: Readonly<Record<Language, ReviewTexts>> = {
  fr: {
    approve: 'Accord',
    changes: 'Changements demandés',
    same: 'Sur la copie consultée',
    other: 'Sur une autre copie du manuscrit',
    history: 'Avis précédents',
    dates: 'Les dates sont locales ; elles ne décident pas de l’avis actuel.',
    key: 'Clé de signature',
    saving: 'Enregistrement de votre avis…',
    saved: 'Votre avis est enregistré. Aucun texte n’a été publié.',
    message: 'Message sur cette version de l’ouvrage',
    nameRequired: 'Indiquez votre nom ou pseudonyme ci-dessus pour donner votre avis.',
    about: 'À propos des avis',
    older: 'Cette relecture compte plus de 250 avis : seuls les 250 plus récents sont vérifiés et affichés.',
  },
  en: {
    approve: 'Approval',
    changes: 'Changes requested',
    same: 'On the manuscript being viewed',
    other: 'On another manuscript revision',
    history: 'Previous opinions',
    dates: 'Dates are local; they do not determine the current opinion.',
    key: 'Signing key',
    saving: 'Saving your opinion…',
    saved: 'Your opinion is saved. No text has been published.',
    message: 'Message about this version of the work',
    nameRequired: 'Enter your name or pen name above to give your opinion.',
    about: 'About these opinions',
    older: 'This review holds more than 250 opinions: only the 250 most recent are verified and shown.',
  },
};
