// The people present in the running session, each with its session digits.
import type { Language } from '../../../shared/language';
import type { Participant } from '../../../sync/presence';
import { CopyTable } from '../../copy';
import { participantName, sessionDigits } from './contributionPages';

export function ParticipantList({ participants, language }: { participants: readonly Participant[]; language: Language }) {
  const copy = CopyTable[language];
  return (
    <ul class="presence-participants" aria-label={copy.presentParticipants}>
      {participants.map((participant) => (
        <li key={participant.id}>
          {participantName(participant.name, participant.id)}
          {participant.own && ` · ${copy.you}`}
          {' · '}
          <small>{`${copy.presenceSession} ${sessionDigits(participant.id)}`}</small>
        </li>
      ))}
    </ul>
  );
}
