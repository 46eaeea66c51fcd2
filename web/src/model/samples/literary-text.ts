// "The Glass Archive" by Maren Holt: an original story written for Velm, dedicated to the public
// domain (CC0 1.0). One UTF-8 text with CR LF line ends; the loader checks its length and SHA-256,
// so a change here goes with new values there.
export const LITERARY_TEXT = `THE GLASS ARCHIVE\r
\r
A Story in Fourteen Chapters\r
\r
By Maren Holt\r
\r
Written for the Velm writing workshop, 2025.\r
\r
This story is dedicated to the public domain. To the extent possible\r
under law, the author and the Velm project have waived all copyright and\r
related or neighbouring rights to it, under the Creative Commons CC0 1.0\r
Universal Public Domain Dedication\r
(https://creativecommons.org/publicdomain/zero/1.0/). You may copy,\r
change, share and publish it, even for commercial purposes, without\r
asking permission.\r
\r
[Illustration]\r
\r
_For everyone who has ever lost a page._\r
\r
\r
\r
I\r
\r
[Illustration]\r
\r
The storm warning reached Tycho Low at the end of the second shift,\r
while Wren Okafor was drawing a window out of the furnace.\r
\r
She heard it first as a change in Bell's voice. The kiln controller had\r
spoken to her in the same level, patient tone for five years, the tone\r
of a machine that had watched a great many apprentices burn their\r
fingers, and now it said, a little too quickly, "Wren, the solar office\r
has raised a red notice. Please finish the pull."\r
\r
"How long?"\r
\r
"Forty minutes until the front arrives. Shelter call in ten."\r
\r
She did not look away from the glass. You never looked away from the\r
glass. The pane hung from the iron like a slow orange tongue, thickening\r
as it cooled, and she turned it once, twice, feeling the weight shift\r
toward the floor of the moon. Glass on Tycho Low was made from the\r
ground itself: regolith washed and sorted and melted, iron drawn off, a\r
little soda from the water plant. It came out faintly green, the colour\r
of shallow sea water in the pictures of Earth, and every window in the\r
settlement had that colour. Wren had never seen shallow sea water. She\r
had seen a great deal of green glass.\r
\r
She laid the pane on the annealing table and Bell closed the lid over it\r
with a sigh of hydraulics.\r
\r
"It will cool unattended," Bell said. "Go."\r
\r
The siren began as she was stripping off her apron. It was not loud.\r
Nothing in Tycho Low was loud; sound was a thing you paid for in air,\r
and the founders had been careful with air. It was a low, rising note\r
that seemed to come from inside the walls, and everywhere in the\r
settlement people stopped what they were doing and began to walk\r
downward.\r
\r
Tycho Low lived under the southern rim of the crater, in a warren of\r
tunnels and halls cut into the rock and roofed, where they came near the\r
surface, with green glass. Two thousand four hundred people. Sixty-four\r
years since the first landers had come down on the crater floor and the\r
first settlers had crawled into a lava tube to wait out the cold. Above\r
the halls was three metres of packed regolith, and above that the sky,\r
which at this hour of the long lunar day was black and full of a sun\r
that had not moved in a week.\r
\r
Wren walked down with the others, past the school, past the pressure\r
doors of the farms, past the long windows of the orchard where the apple\r
trees stood in their rows under lamps. Children held their parents'\r
hands. An old man carried a cat. Nobody ran.\r
\r
The shelter was the deepest hall in the settlement, forty metres down,\r
lined with water tanks. It smelled of rock dust and warm bodies. Wren\r
found a place against the wall near the door and looked for her mother,\r
and did not find her, and knew why.\r
\r
Ines Okafor was one of the four engineers who kept the Stack. The Stack\r
was the settlement's memory: a room three levels below the Commons where\r
every record of Tycho Low was kept, every birth and death, every ration\r
count, every drawing of every machine, the letters the founders had\r
written home, and the growing tables for the farms, which were the most\r
precious thing of all. Sixty years of learning what would grow under\r
lamps on the moon, and how, and when, and in what light. When a storm\r
came, someone had to stay by the Stack and watch its shield.\r
\r
"She'll be in the control room," said Jonah Mbeki, sliding down the wall\r
beside her. He drove haulers on the crater floor and smelled, as always,\r
of rover grease. "It's the best shielded room on the moon. Better than\r
this."\r
\r
"I know."\r
\r
"Then stop looking at the door."\r
\r
She did not stop. The lights dimmed to their storm setting. On the wall\r
a screen showed the sun as the solar office saw it, a white disc with a\r
bruise of darkness on its face, and a line of numbers that climbed.\r
\r
The front arrived at nineteen minutes past the hour. Wren did not feel\r
it. That was the strange thing about storms; you never felt them.\r
Somewhere above, the sun was pouring a river of particles across the\r
crater, and the regolith drank most of it, and the water tanks drank the\r
rest, and down in the shelter people passed around bread and talked\r
about their gardens. A baby cried and was fed. Jonah fell asleep with\r
his head against the rock.\r
\r
Then, a little after the second hour, the hum stopped.\r
\r
Wren had lived her whole life with the hum. It was so constant that she\r
had never named it, and she only understood what it had been when it was\r
gone: a deep, faint note, below hearing, that came up through the floors\r
from the Stack's cooling loop. All over the shelter, people lifted their\r
heads at the same moment, the way birds in the orchard did when a lamp\r
failed.\r
\r
"What was that?" someone asked.\r
\r
Nobody answered. The screen on the wall flickered, showed the sun again,\r
went grey.\r
\r
They stayed in the shelter for eleven hours. When the all-clear sounded,\r
Wren went up the stairs against the crowd, three levels, four, to the\r
corridor outside the Stack, and found her mother sitting on the floor\r
with her back against the door.\r
\r
Ines looked up. Her face had the stillness of someone who has been doing\r
sums for a long time and has finally got an answer.\r
\r
"It's gone," she said. "Wren. All of it. It's gone."\r
\r
\r
\r
II\r
\r
The Commons had been cut to hold every adult in Tycho Low at once, and\r
for the first time in Wren's life it did. People stood in the aisles and\r
sat on the steps and filled the gallery under the great skylight, whose\r
green panes had been darkened for the storm and still held a dim,\r
underwater light.\r
\r
Councillor Amara Lind stood at the front. She was a small woman with\r
grey hair cut close and a voice that did not need to be raised.\r
\r
"I will tell you what we know," she said, "and then I will tell you what\r
we do not know, which is more."\r
\r
What they knew was this. The Stack had three copies of everything, on\r
three separate arrays, and all three arrays sat inside the same shield,\r
because that was where the shield was. During the storm, a fault in the\r
old superconducting loop had let the shield fall for nine minutes. Nine\r
minutes of the sun had gone through the room like water through a sieve.\r
The arrays had not burned. They had simply been scrambled, bit by bit,\r
the way a page of writing would be scrambled if every tenth letter were\r
changed at random, and then every tenth of the rest, and then again.\r
\r
"The engineers have tried to recover what they can," Amara said. "They\r
have recovered the ration counts for the last month. They have recovered\r
a number of pictures. They have not recovered the registry, or the\r
drawings, or the growing tables."\r
\r
A sound went through the hall. It was not quite a word.\r
\r
"What about Earth?" someone called from the gallery. "Earth has copies."\r
\r
"Earth had copies," said Amara. "The last full copy we sent was\r
thirty-one years ago, before the relay costs went up. And the relay at\r
the second Lagrange point took the same storm we did. It is not\r
answering. The engineers think it will take four or five months to reach\r
Earth by other means, and longer to hear back."\r
\r
Dr. Sefu Harlan stood up in the third row. He ran the farms, and he\r
looked as though he had not slept since before the storm.\r
\r
"Then I'll tell you my part," he said. "We grow three hundred and four\r
crop lines in Tycho Low. Every one of them was bred here. Every one of\r
them lives on a schedule: how much light, what colour, for how long; how\r
warm; what the water carries; when the bees are let into the gallery.\r
Some of those schedules change by the hour. They're in the tables. They\r
were in the tables." He stopped. "My people remember some. We remember\r
the wheat roughly. We remember the apples roughly. Roughly is not how\r
you grow food on the moon. If we guess, we'll lose most of the lines in\r
one season. We'll lose the rest in two."\r
\r
"And the vault?" Amara asked, though she must have known.\r
\r
"The seed vault has every line frozen. To wake them you need the thawing\r
protocols. They were in the tables."\r
\r
Nobody said anything for a while. Under the skylight, dust turned slowly\r
in the green light.\r
\r
Wren looked at her mother, who was standing at the side of the hall with\r
the other engineers, her arms folded tightly across her chest. Ines had\r
not slept either. She had spent the night in the Stack, reading the\r
scrambled arrays one block at a time, finding nothing.\r
\r
"We kept three copies," Ines said, when Amara asked her to speak. Her\r
voice was flat. "Three copies is the rule. We followed the rule. We kept\r
them in one room, because one room was what we could shield, and because\r
it was convenient, and because in sixty-four years it had never\r
mattered." She looked down. "I'm sorry. That's all I have."\r
\r
The meeting went on for two more hours. There was a plan to rebuild the\r
relay from parts, and a plan to ration seed, and a plan to ask every\r
farmer to write down everything they remembered, tonight, before they\r
slept and forgot it. There was an argument about whose fault the loop\r
was, which Amara ended in three sentences. Near the end, when people had\r
begun to drift toward the doors, Wren heard an old woman on the step\r
behind her say to her neighbour, quite calmly, "Old Vass always said\r
we'd lose it all one day. He said it for forty years."\r
\r
"Vass says a lot of things," said the neighbour. "He's ninety-four."\r
\r
"He said it before he was ninety-four."\r
\r
Wren turned around, but the two women had already stood up and were\r
moving away into the crowd, and she let them go. She sat for a while\r
longer under the skylight, looking up at the green panes, which had been\r
made in the glassworks before she was born. There was a flaw in one of\r
them that she had always liked, a little seed of air caught in the glass\r
like a star.\r
\r
Then she went to find her mother, and they walked home together without\r
speaking, through corridors where people stood in doorways talking in\r
low voices, as though someone had died.\r
\r
\r
\r
III\r
\r
Teodor Vass lived in the care ward on the fourth level, in a room with\r
one small window that looked out on the orchard. Wren had been visiting\r
him every seventh day since she was twelve. At first it had been a\r
school task, reading aloud to the old ones; then it had been because he\r
was the one who had taught her glass, before Bell, sitting on a stool by\r
the furnace and telling her what his own hands could no longer do; and\r
then it had simply been what she did on the seventh day, the way other\r
people went to the baths.\r
\r
He was sitting up when she came in, which was a good sign. His hair\r
stood out from his head in a white cloud and his hands lay on the\r
blanket like two pieces of driftwood.\r
\r
"The little glassmaker," he said. "Did you pull a good pane?"\r
\r
"I pulled a pane yesterday, during the storm. Bell says it's fine."\r
\r
"Bell says everything is fine. Bell is a kiln." He looked at her more\r
closely. "Something is wrong with you."\r
\r
So she told him. She had not meant to; the nurses said he should not be\r
upset. But he listened with his head tilted, the way he used to listen\r
to the furnace, and when she told him about the Stack and the nine\r
minutes and the three copies in one room, he made a small sound that she\r
did not understand at first. Then she saw that he was laughing.\r
\r
"It isn't funny," she said.\r
\r
"No." He wiped his eyes with the back of one hand. "No, it isn't.\r
Forgive me. I told them. I told them when they built it. I stood in that\r
room, Wren, the room they dug for it, and I said: one copy is no copy.\r
They said, there will be three. I said, three copies in one room is one\r
copy with three names." He shook his head. "They gave me a cup of tea\r
and sent me back to my furnace."\r
\r
"Then what should they have done?"\r
\r
But he had already gone away from her. It happened like that with Teodor\r
now. One moment his eyes were sharp and amused and his own, and the next\r
they were looking at something a long way behind her, and his mouth was\r
moving a little. After a while he began to hum. It was a tune she had\r
heard him hum before, a slow thing in a minor key that climbed up and\r
fell back, climbed up and fell back, like someone trying and failing to\r
reach a shelf.\r
\r
She sat and waited. That was the rule with Teodor. You waited, and\r
sometimes he came back.\r
\r
Outside the window, in the orchard, the lamps were running on their\r
storm schedule, a dim and even white. Dr. Harlan's people moved among\r
the trees with tablets, touching leaves, writing things down. One of the\r
apple trees had already begun to droop. It might have been the light. It\r
might have been nothing.\r
\r
"The glass remembers," Teodor said.\r
\r
Wren looked round. He was still gazing past her, but his hands had\r
closed on the blanket.\r
\r
"What glass?"\r
\r
"Ninety-one steps," he said. "Ninety-one steps from Lio's door." He\r
frowned, as though someone had contradicted him. "I counted. I always\r
count."\r
\r
"Teodor. Who is Lio?"\r
\r
He did not answer. The tune came back, climbing and falling. After a few\r
minutes a nurse put her head round the door and smiled at Wren in a\r
tired way.\r
\r
"He's been saying that for years," she said, when Wren asked her in the\r
corridor. "Ninety-one steps. Sometimes it's the glass remembers,\r
sometimes it's ninety-one steps, sometimes both. He says it to the\r
walls. We think it's something from the old days, from the First Tube. A\r
lot of them go back there at the end."\r
\r
"Did anyone ever ask him what it meant?"\r
\r
The nurse looked at her with gentle pity. "Love, he's ninety-four. We\r
ask him whether he's eaten."\r
\r
Wren walked home the long way, through the upper corridors where the\r
ceilings were glass and you could see, far above, the black sky and the\r
motionless sun. She thought about the First Tube. Everyone knew about\r
the First Tube: it was where the founders had lived for the first three\r
years, before the halls were cut, a natural lava tube under the crater\r
floor that they had sealed and filled with air. The first winter had\r
been spent there, the terrible one, when the landers' heaters failed and\r
forty people died in a single lunar night. Afterward, when the halls\r
were built, the Tube had been closed. It was a place for school visits\r
now, and not many of those. It was cold and dark and nobody liked it.\r
\r
Lio's door. She did not know any Lio. There was no Lio on the council,\r
or in the glassworks, or anywhere she could think of.\r
\r
At home her mother was asleep at the table with her head on her arms, a\r
cold cup of tea beside her and the scrambled arrays still scrolling on\r
her tablet, block after block of nothing. Wren put a blanket over her\r
shoulders and stood for a while watching the numbers go by.\r
\r
Then she sent a message to Jonah. _Are you driving tomorrow?_\r
\r
The answer came back before she had put the tablet down. _Everyone is\r
driving tomorrow. Relay parts. Why?_\r
\r
_I need a ride to the First Tube._\r
\r
There was a pause. Then: _Why would anyone need a ride to the First\r
Tube?_\r
\r
_To count to ninety-one_, she wrote, and went to bed.\r
\r
\r
\r
IV\r
\r
The First Tube had its own airlock, a squat grey drum on the crater\r
floor two kilometres west of the settlement's main doors, half buried\r
under sixty years of dust. Jonah parked the hauler beside it just after\r
the start of the first shift. Through the hauler's window the plain\r
stretched away white and grey and perfectly still to the foot of the\r
rim, and the shadows of the rocks lay black as ink across it, not having\r
moved in days.\r
\r
"Tell me again," Jonah said, "why we're here instead of hauling relay\r
parts."\r
\r
"Because I asked nicely."\r
\r
"You didn't ask nicely. You asked strangely." But he was already pulling\r
on his suit.\r
\r
The airlock still worked. The founders had built things to last, because\r
there had been nobody to fix them. Inside, the lights came on in a slow\r
chain, one after another, down a long curving tunnel of black rock. The\r
floor had been levelled with regolith concrete and the walls sprayed\r
with sealant that had gone the colour of old honey. It was cold enough\r
that Wren's breath fogged inside her helmet until the heater caught up.\r
There was air in the Tube, thin and stale, but neither of them trusted\r
it enough to open their visors.\r
\r
They walked. Along the walls were the rooms the founders had lived in\r
for three years: hollows cut into the rock, closed with doors of metal\r
and, more often, of glass. The glass was older than anything in Tycho\r
Low, thick and lumpy and very green, the first glass Teodor Vass had\r
ever made on the moon. Through it you could see bunks, shelves, a table\r
with a chess board still set out on it. A child's drawing taped to a\r
wall, so faded it was only a shape.\r
\r
"This is the infirmary," Jonah said, reading a plate beside a wider\r
door. "And here's the kitchen. Here's something called Air Two."\r
\r
"We're looking for Lio."\r
\r
"I know. I'm looking."\r
\r
They found it near the end of the lit section, where the Tube narrowed\r
and bent to the left. It was a small door, smaller than the others, and\r
it was made entirely of glass. In the centre of it, pressed into the\r
glass while it was soft, was the print of a child's hand. Underneath, in\r
letters that someone had drawn with a point, were three letters: LIO.\r
\r
Wren stood in front of it for a long time.\r
\r
"Do you know who it was?" Jonah asked quietly.\r
\r
"No." Behind the door was a tiny room, no bigger than a cupboard, with a\r
bunk in it. There was nothing on the bunk. "But I think I know who made\r
the door."\r
\r
She turned around with her back to the handprint and began to walk down\r
the Tube, away from the lights, counting.\r
\r
The Tube went on much further than the lit section. Their helmet lamps\r
picked out the walls, rough and black, and the floor, which was no\r
longer levelled but rose and fell in frozen ripples where the lava had\r
once run. Twice Wren had to stop and climb. She kept counting. At forty\r
the air grew colder. At sixty the walls closed in until Jonah, behind\r
her, had to walk sideways. At eighty-four she nearly lost the count when\r
her boot slipped on a ledge of loose rock, and she stood still with her\r
heart going fast, saying eighty-four, eighty-four, until it slowed.\r
\r
At ninety-one she stopped.\r
\r
There was nothing there. Just the wall of the Tube, black rock streaked\r
with grey, and the floor, and the dark ahead.\r
\r
"Well," said Jonah, not unkindly.\r
\r
"Wait." Teodor had been a tall man, once. She had seen pictures: a\r
long-legged young man with a beard, squinting into the sun beside the\r
first landers. His steps would have been longer than hers. She walked\r
on, slowly, sweeping her lamp across the wall. Ninety-five.\r
Ninety-eight. At a hundred and two, her light caught something that was\r
not rock.\r
\r
It was glass: a panel about a metre square, set flush into the wall and\r
coated with so much dust that it had looked like stone. Wren rubbed at\r
it with her glove. The dust came away in a soft grey smear, and behind\r
it was darkness, and in the darkness, when she pressed her lamp against\r
the glass, something glittered.\r
\r
It took them half an hour to find the catch, which was hidden under a\r
lip of rock, and another ten minutes to work it loose. The panel swung\r
outward on a hinge that shrieked silently into the thin air. Behind it\r
was a niche cut into the rock, a little deeper than Wren's arm, and in\r
the niche were shelves, and on the shelves, standing on their edges like\r
books, were plates of glass.\r
\r
There were hundreds of them. Each was about the size of a page and as\r
thin as a fingernail, and each, when Wren lifted one out with hands that\r
would not quite stay steady, was covered edge to edge with tiny marks,\r
rows and rows of them, so fine that they looked like frost.\r
\r
"What is it?" Jonah whispered, although there was no one to hear.\r
\r
Wren turned the plate in her lamp. The marks caught the light and threw\r
it back in threads of green and gold.\r
\r
"I think," she said, "it's a copy."\r
\r
\r
\r
V\r
\r
[Illustration]\r
\r
They brought back six plates, wrapped in Jonah's spare undersuit and\r
wedged into a ration crate, and Wren did not let go of the crate the\r
whole way home.\r
\r
In the glassworks she laid the first plate on the inspection table and\r
asked Bell to look at it.\r
\r
"It is glass," Bell said. "Regolith glass, low iron, very old. Annealed\r
well. Whoever made this knew what they were doing."\r
\r
"I know it's glass, Bell. Look at the marks."\r
\r
The inspection camera came down on its arm and the big screen on the\r
wall filled with the surface of the plate, magnified two hundred times.\r
The frost became a landscape. The marks were tiny pits and grooves\r
burned into the glass with a fine beam, and they were arranged in rows,\r
and the rows were arranged in groups of five, like the lines on a ruled\r
page. Each mark sat on one of the five lines or in one of the spaces\r
between them, or just above, or just below. Some were short. Some were\r
long. Some were round and some were drawn out into little tails.\r
\r
"It is not a binary code," Bell said, after a long pause. "It is not any\r
encoding I have in memory. The marks have at least ten distinct\r
positions and at least four lengths. It may not be a code at all. It may\r
be decoration."\r
\r
"Nobody decorates four hundred plates and hides them behind a wall."\r
\r
"People do many things," said Bell, "that I do not understand."\r
\r
Her mother came to the glassworks that evening, and Jonah, and later Dr.\r
Harlan, who had heard from someone who had heard from Jonah's sister.\r
They stood in a row in front of the big screen and looked at the\r
magnified marks in silence.\r
\r
"Vass made these?" Sefu said at last.\r
\r
"I think so. It's his glass. The door has his glass in it." Wren told\r
them about the handprint, and the letters, and the ninety-one steps that\r
had turned out to be a hundred and two.\r
\r
Ines bent close to the screen, so close that the marks threw their\r
shadows across her face. She had the engineer's look now, the one Wren\r
knew from a hundred evenings at the kitchen table, the look of someone\r
turning a problem over to find its seams.\r
\r
"It's dense," she said. "If it's data, it's dense. A plate like this\r
could hold a hundred thousand characters. More." She straightened. "Four\r
hundred plates. That's not a letter. That's a library."\r
\r
"Or it's a very old man's very long diary," said Sefu, but there was\r
something in his voice that had not been there in the Commons.\r
\r
The next morning Wren took the plates to the council.\r
\r
Amara Lind listened to all of it without interrupting, which Wren had\r
heard was a bad sign. When Wren had finished, the councillor looked at\r
the plate on the table between them for a long time.\r
\r
"I have four hundred people working on the relay," she said finally. "I\r
have every farmer in Tycho Low writing down what they remember, and the\r
lists do not agree with one another. I have an orchard that has started\r
dropping leaves. And the solar office tells me the storm has stirred up\r
the rim. There have been three tremors since yesterday, small ones. The\r
First Tube is the oldest structure on the moon and nobody has inspected\r
it in twenty years." She looked up. "You understand what you are asking\r
me for."\r
\r
"I'm asking for a week."\r
\r
"You are asking me to send people into a tunnel that may come down on\r
them, to fetch a thing that may be nothing, that only a man who no\r
longer knows what day it is can read." Amara's voice was not unkind.\r
"Can he read it?"\r
\r
Wren hesitated. "I don't know yet."\r
\r
"Then find out. You may have the kiln and the old inspection rig, and\r
Mr. Mbeki when he is not driving. Nobody goes back into the Tube until\r
the engineers have looked at it. One week." She slid the plate back\r
across the table. "And Wren. If it is nothing, you will tell me it is\r
nothing. Do not make me find out for myself."\r
\r
That night Wren lay awake in her bunk and listened to the settlement.\r
Without the hum of the Stack it sounded different: thinner, more full of\r
small noises. Water in the pipes. Someone coughing two rooms away. The\r
tick of the walls as the rock adjusted to the long heat of noon. And\r
once, a little after midnight, a shiver that came up through the floor\r
and was gone, so brief that she might have dreamed it.\r
\r
She got up, went to the window, and looked out at the dim corridor lamps\r
reflected in the green glass, and thought: a hundred thousand characters\r
on one plate. Four hundred plates. Teodor, what did you do?\r
\r
\r
\r
VI\r
\r
It was the tune that gave it to her.\r
\r
She went back to the care ward on the second day with a rubbing she had\r
made of the first plate, graphite on thin paper, the marks enlarged by\r
Bell's printer until each row of five lines was as tall as her hand. She\r
had meant only to show it to Teodor and watch his face. She thought that\r
if she was lucky he might say a word, a name, something she could take\r
back to the inspection table.\r
\r
He was asleep when she came in. She sat down on the chair by the bed and\r
unrolled the paper across her knees, and looked at it while she waited,\r
and after a while, without thinking, she began to hum.\r
\r
She stopped.\r
\r
She looked at the first row of marks. Five lines. A mark low down, then\r
one a little higher, then one higher still, then back, then higher, then\r
back. Climbing up and falling back. Climbing up and falling back.\r
\r
"Oh," she said aloud.\r
\r
Teodor opened his eyes.\r
\r
"Teodor." She held the paper up in front of him with both hands.\r
"Teodor, what is this?"\r
\r
He looked at it for what felt like a very long time. His eyes moved\r
along the first row, and then, slowly, the second. Then he took a\r
breath, and began, in a cracked and wandering voice that was still,\r
somehow, in tune, to sing.\r
\r
It was not his tune. It was a different one, light and quick, with a\r
lilt in it like a skipping game. He sang the first row and the second\r
and half of the third before his voice gave out, and then he lay back\r
against the pillow, breathing hard, and smiled at the ceiling.\r
\r
"That's Lio's," he said. "Her birthday song. She would have been six."\r
\r
Wren recorded it. She made him sing two more rows when he had rested,\r
and when a nurse came to tell her that he was tiring, she went straight\r
down the corridor and out and across the settlement to the glassworks,\r
half walking and half running, the tablet held against her chest.\r
\r
"Bell," she said. "Listen to this."\r
\r
Bell listened. Then Bell listened again, with the rubbing under its\r
camera, and for a long time it said nothing at all, which was something\r
Wren had never known it do.\r
\r
"Each mark is a note," Bell said at last. "The position on the lines is\r
the pitch. There are ten pitches in use, from the lowest line to the\r
space above the highest. The length of the mark is the length of the\r
note. Wren, ten pitches."\r
\r
"Ten digits," she said. She had seen it on the way over, running.\r
"Nought to nine."\r
\r
"Yes. If the pitch is read as a digit and the length as a separator, the\r
first row gives a sequence of numbers. If the numbers are read as\r
character codes, in the oldest scheme in my memory, they give text." A\r
pause. "They give the words: _For Lio, who would have been six today._"\r
\r
Wren sat down on the floor of the glassworks, because her legs had\r
decided it for her.\r
\r
He had been a singer, once. She remembered that now; he had told her\r
years ago, in the days when he still came down to the furnace to watch\r
her, that before he came to the moon he had sung in a choir in a cold\r
city on the shore of a grey sea, and that the only thing he missed was a\r
room full of voices. He had written everything down the way a singer\r
would. He had taken the settlement's memory and turned it into music,\r
and then he had burned the music into glass, because glass does not care\r
about storms.\r
\r
"Numbers are only songs that have forgotten their tune," he said, when\r
she went back the next day and told him. He said it as if it were\r
something everybody knew. Then he asked her whether it was raining, and\r
she told him, gently, that it never rained in Tycho Low, and he said\r
that was a pity, and went to sleep.\r
\r
\r
\r
VII\r
\r
They built the reader in three days.\r
\r
Jonah found a microscope stage in the school's storeroom, with a motor\r
that could move a plate a thousandth of a millimetre at a time. Ines\r
took the inspection camera apart and put it back together so that it\r
looked straight down through the glass with a light behind it, and the\r
marks showed up black and sharp as print. Bell wrote the program that\r
turned pitch into digit and digit into letter, and rewrote it twice when\r
Teodor's handwriting, as Bell called it, turned out to drift as he went\r
down a plate, the rows sloping gently downhill like a tired man's lines\r
in a notebook.\r
\r
On the evening of the third day, Wren slid the first plate from the Tube\r
onto the stage, and Bell began to read.\r
\r
Text filled the big screen, line by line, as the stage crept across the\r
glass. The first line was the one they knew: _For Lio, who would have\r
been six today._ The next lines were not a birthday song.\r
\r
_Registry of Tycho Low, first volume. Births, deaths, arrivals. Copied\r
by T. Vass from the settlement arrays in the twenty-sixth year, and\r
checked twice._\r
\r
And then the names.\r
\r
There were hundreds of them. The first landers, with the dates they had\r
come down. The first child born on the moon, a boy called Anselm, in the\r
second year. The first winter, and the forty who died in it, each with a\r
line: a name, an age, a place in the Tube where they had lain. Near the\r
end of that list was a line that made Wren put her hand over her mouth.\r
\r
_Lio Vass, aged five years and eleven months. Fever. In her own room,\r
with her father._\r
\r
Nobody in the glassworks spoke. On the screen, the stage moved on, and\r
the names went on, year after year, the settlement growing and dying and\r
growing again, the founders' children and their children, all the way\r
down to the twenty-sixth year, when the plate ended.\r
\r
"There are more," Wren said at last. Her voice did not sound like hers.\r
"There are four hundred plates. He copied the arrays. All of them, I\r
think. Up to the year he stopped."\r
\r
"He stopped in the forty-fifth year," said Ines. She was reading the\r
last line of the plate, where a date had been written in small figures.\r
"I remember. That was when he retired from the glassworks. His hands\r
went." She turned to look at her daughter. "Wren, the tables are older\r
than that. Most of the tables are older than that. If he copied the\r
arrays, he copied the tables."\r
\r
The next day, Wren stood at the front of the Commons where Amara had\r
stood, with the first plate in a frame beside her, and read out the\r
names of the first winter.\r
\r
She had not meant to read them all. She had meant to read a few, to show\r
the council what the plates were. But when she had read the first name,\r
she found that she could not choose which ones to leave out, and so she\r
read all forty, slowly, with their ages and the places where they had\r
lain. The hall was full again. By the time she reached Lio Vass, people\r
were crying quietly all through the gallery, and an old man near the\r
front, whose grandmother had been one of the forty, had stood up and was\r
standing with his head bowed, and one by one others stood with him,\r
until the whole Commons was on its feet under the green light.\r
\r
Afterward Amara found her at the side of the hall.\r
\r
"What do you need?" the councillor said.\r
\r
"The Tube," said Wren. "The rest of the plates. All of them. And people\r
to read them."\r
\r
Amara looked at her for a long moment, and then at the plate in its\r
frame.\r
\r
"The engineers went in this morning," she said. "The Tube is old and it\r
has cracks, but they think it will hold if nobody is foolish. You may\r
have eight people and a hauler. You will be in and out in two days." She\r
paused. "And Wren. Thank you for reading all of them."\r
\r
\r
\r
VIII\r
\r
The tremor came on the second afternoon, when the niche was two-thirds\r
empty.\r
\r
They had worked out a system. Wren and Jonah took the plates out of the\r
niche one shelf at a time and wrapped each in soft cloth; a chain of six\r
others carried them back along the Tube in padded crates, past Lio's\r
door and the kitchen and the infirmary, to the airlock and the waiting\r
hauler. The Tube was full of helmet lamps and the sound of breathing on\r
the suit channel. Someone, somewhere down the line, had started to sing\r
Teodor's tune, the climbing and falling one, and others had taken it up,\r
and for an hour the work had gone to it.\r
\r
Wren felt the tremor in her feet before she heard anything. The floor of\r
the Tube gave a single shrug, like an animal turning in its sleep. Dust\r
came down from the ceiling in a soft grey curtain across her lamp.\r
\r
"Out," said Jonah on the channel, quite calmly. "Everybody out. Leave\r
the crates."\r
\r
The second shrug was bigger. Wren was holding a plate; she put it back\r
on the shelf without thinking, as if that would keep it safe, and\r
turned, and the wall beside the niche split with a sound she felt rather\r
than heard, a crack like a pane breaking in the annealer. A slab of rock\r
the size of a door leaned slowly away from the wall and came down across\r
the passage.\r
\r
It missed her. It did not miss Jonah.\r
\r
Afterward she could not remember very clearly what had happened next.\r
She remembered his voice on the channel, swearing, which was how she\r
knew he was alive. She remembered kneeling in the dust with her lamp on\r
his leg where it disappeared under the edge of the slab, and the bright,\r
terrible orange of the warning light on his suit. She remembered the\r
others coming back, although Jonah had told them not to, and eight\r
people putting their shoulders to the rock while she pulled on the\r
straps of his suit, and the slab moving a hand's width, and then\r
another. She remembered the sealant gun hissing over a tear in his leg,\r
and the number on his suit display, which had been falling, stopping,\r
and holding.\r
\r
And she remembered looking back, as they carried him toward the lights,\r
and seeing the niche. The slab had come down across the lowest shelves.\r
Where the plates had been there was a heap of rock, and among the rock,\r
catching the last of her lamp, a glitter of broken glass like frost on a\r
window.\r
\r
The infirmary said Jonah's leg was broken in two places and that he\r
would keep it. They said he had been lucky with the suit. They said it\r
several times, as though Wren might not believe them, and she did not,\r
quite, until they let her in to see him and he lifted one hand from the\r
bed and waved it at her weakly.\r
\r
"Did we get the crates out?" he said.\r
\r
"Jonah."\r
\r
"Did we?"\r
\r
"Most of them." She sat down on the edge of the bed. Her hands had\r
started shaking on the way to the infirmary and had not stopped. "The\r
engineers sealed the Tube an hour ago. Amara's orders. Nobody goes back\r
in." She looked at her hands. "The bottom shelves are under the rock. I\r
don't know how many plates. A hundred, maybe. I don't know what was on\r
them."\r
\r
"It's not your fault."\r
\r
"I asked you to drive me there."\r
\r
"And I asked you why," Jonah said, "and you said, to count to\r
ninety-one, and I came anyway, because I'm an idiot, and because you\r
were right." He closed his eyes. "Go home, Wren. You look worse than I\r
do."\r
\r
She did not go home. She went to the glassworks, where the crates from\r
the Tube stood in rows along the wall, and sat among them in the dark\r
until her mother found her there, a long time later.\r
\r
Ines sat down beside her on the floor, with her back against a crate,\r
the way she had sat against the door of the Stack.\r
\r
"I keep thinking," Wren said, "that if I'd been quicker. If we'd taken\r
the bottom shelves first."\r
\r
"I know." Her mother was quiet for a while. "Do you want to know what I\r
keep thinking? I keep thinking about the day they finished the Stack. I\r
was younger than you. My mother took me to see it. Everyone was so proud\r
of it. Three arrays, a shield, the most careful room on the moon. And I\r
remember an old man standing at the back of the crowd with his arms\r
crossed, looking at it the way you look at a pane with a crack in it."\r
She laughed softly. "I thought he was rude."\r
\r
"Teodor."\r
\r
"Teodor. We kept three copies, Wren, in one room, because that was\r
convenient. And you kept four hundred plates in one niche because that\r
was where he left them. It's the same mistake. It isn't yours and it\r
isn't mine. It's the mistake of thinking that one safe place is safe."\r
She put her arm around her daughter's shoulders. "Come on. We have three\r
hundred plates to read."\r
\r
\r
\r
IX\r
\r
Bell read the plates in the order they had come out of the Tube, one\r
every two hours, day and night. Wren slept in the glassworks on a pallet\r
of packing cloth and woke every time the stage motor stopped, and went\r
to look at the screen.\r
\r
The registry came first: six plates of it, forty-five years of names.\r
Then drawings, reduced to numbers, that Bell turned back into lines: the\r
first landers' heaters, the seals of the Tube, the air plant, the\r
furnaces of the glassworks. Then letters. There were a great many\r
letters. The founders had written home every month in the first years,\r
long letters, full of what they ate and what they feared and what the\r
Earth looked like from the crater floor, hanging in the black sky like a\r
blue coin; and Teodor had copied every one, and at the head of every\r
plate was the same line, _For Lio_, and sometimes a few words more. _For\r
Lio, who liked the blue one best._ _For Lio, on a bad day._\r
\r
On the fifth day the green shelf began.\r
\r
That was what Wren called it afterward, though the shelves had not been\r
coloured. It was the plates from the middle of the niche, and the first\r
one began, after its line to Lio, with the words _Growing tables of\r
Tycho Low. Crop lines one to twelve._ Sefu Harlan came down to the\r
glassworks at a run when she sent for him, still in his orchard boots,\r
and stood in front of the screen with both hands pressed flat on top of\r
his head, reading the schedules as they came up, hour by hour, light and\r
heat and water, and saying "yes" under his breath, "yes, yes, that's it,\r
that's the wheat, I'd forgotten the blue at dawn, that's it."\r
\r
The tables on the plates were nearly twenty years old. In those years\r
the farms had changed them a hundred times, a little more light here, a\r
little less water there, and Sefu's people remembered those changes far\r
better than they had ever remembered the tables themselves. Together,\r
the glass and the memories were enough.\r
\r
For two days Tycho Low felt as though it were holding its breath and\r
beginning, cautiously, to let it out. Sefu's people took the tables off\r
the screen as fast as Bell could read them and carried them away to the\r
farms. In the orchard, the lamps changed colour for the first time since\r
the storm: a pale rose at what would have been morning, deepening to\r
gold. People came to the long windows to look.\r
\r
Then Bell finished the last plate, and Sefu came back down to the\r
glassworks with his tablet, and Wren knew from his face before he said\r
anything.\r
\r
"A hundred and seventeen," he said. "A hundred and seventeen lines with\r
no table. They must have been on the bottom shelves." He sat down\r
heavily on a crate. "Including Tycho Red."\r
\r
Tycho Red was the wheat. Every loaf in the settlement was made from it.\r
It had taken the farms thirty years to breed, and it grew nowhere else,\r
under any sky.\r
\r
"We have the thawing protocol for the vault," Sefu went on. "That was on\r
one of the plates we have. So we can wake the seed. But without the\r
growing table we won't keep it alive past the third week. We tried,\r
after the first winter, to grow the old lines from Earth in the light\r
here, and we lost every one. It took thirty years to learn what Tycho\r
Red wants." He rubbed his face. "And the apples. The apple table is gone\r
too."\r
\r
"You remember some of it," Wren said. "You said you remembered some."\r
\r
"We remember the shape of it. We don't remember the numbers. I've put\r
four trees on our best guess since the storm." He looked up at her, and\r
she saw that he was trying not to let her see how frightened he was.\r
"Two of them are dying. I don't know why. I don't know what I've got\r
wrong."\r
\r
When he had gone, Wren went up to the orchard. It was the middle of the\r
night by the settlement's clocks, and the gallery was empty. The lamps\r
had been turned down to a dim blue. She walked between the rows of trees\r
with her hands in her pockets, listening to the quiet tick of the\r
irrigation, until she came to the four trees at the end, the ones on\r
Sefu's best guess.\r
\r
Two of them looked well enough. The other two had let go of half their\r
leaves. The leaves lay on the floor of the gallery around the trunks in\r
a neat yellow ring, as though the trees had taken off their clothes and\r
folded them.\r
\r
She stood there for a long time. Somewhere under the rock, in the sealed\r
dark of the Tube, a hundred plates lay broken under a slab, and on them,\r
in the marks of a song nobody would ever sing, were the numbers that\r
would have saved these trees.\r
\r
One copy is no copy, she thought. He knew. He knew, and he made one copy\r
anyway.\r
\r
And then, slowly, standing in the blue light among the fallen leaves,\r
she thought: _did he?_\r
\r
\r
\r
X\r
\r
[Illustration]\r
\r
She brought him a piece of the broken glass.\r
\r
Jonah had pocketed it, it turned out, in the moment before the slab came\r
down; he had been reaching for a plate that had slipped, and his glove\r
had closed on a shard of it, and the infirmary staff had found it in his\r
suit's thigh pocket when they cut the suit away. It was a triangle about\r
the size of Wren's palm, its edges sharp and bright, the marks running\r
off the broken sides into nothing.\r
\r
Teodor was awake. It was a good day, the nurse said. He had eaten his\r
breakfast and asked for the orchard blinds to be opened.\r
\r
Wren sat down by the bed and put the shard in his hands.\r
\r
He knew it at once. She watched him know it. His fingers went along the\r
rows of marks as if they were reading them, and then to the broken edge,\r
and stopped there. For a long time he said nothing.\r
\r
"There was a tremor," Wren said. "In the Tube. We got most of them out,\r
Teodor. Most of them. But the bottom shelves broke." She made herself go\r
on. "The tables for the wheat were on the bottom shelves. And the\r
apples."\r
\r
He turned the shard over. On the back, scratched into the glass with a\r
point, was a tiny number, and he touched it with one fingertip.\r
\r
"Three hundred and eighty," he said. "That was a long day. That was the\r
day they told me about my hands."\r
\r
"Teodor, please. Is there another copy? Did you make another one?"\r
\r
He looked at her then, properly, with his own eyes, the sharp grey\r
amused eyes she remembered from the glassworks, when he had stood behind\r
her at the furnace with his crooked hand resting over hers on the iron,\r
saying, _not yet, not yet, wait for the glass to tell you_. It was like\r
seeing someone come to a window in a house you had thought was empty.\r
\r
"Do you know about the first winter?" he said.\r
\r
"I read the names in the Commons."\r
\r
"I heard." He smiled a little. "The nurse told me. All forty. That was\r
well done." He was quiet for a moment. "The heaters failed in the Tube.\r
The landers' heaters, the ones we'd brought down. They were not made for\r
a night that lasts two weeks. We had one room that stayed warm, the\r
infirmary, and we put the children in it, and the sick. Lio was in\r
there. And then the infirmary's air plant failed, and we had to choose\r
who went into the cold."\r
\r
Wren did not say anything.\r
\r
"I carried her to her own room," Teodor said. "I'd made her a door, you\r
know, out of the first good glass, with her hand in it. She liked the\r
door. She said it was the only green thing on the moon. I sat with her\r
for four days. And I thought, in those four days, that I would never let\r
anything be lost again. Not a name. Not a number. Not a single thing we\r
learned, when it had cost so much to learn." He turned the shard in his\r
fingers. "When the Stack was built I went and looked at it and I knew it\r
was a good room and I knew it was one room. So I started copying. Every\r
night, for twenty years, after the furnace. Into the glass. Glass does\r
not care about the sun."\r
\r
"The niche," Wren said.\r
\r
"The niche was the first copy." He was frowning now, his eyes going away\r
from her a little, toward the window. "Never keep one of anything. That\r
was the rule, my rule. I put the second copy where nobody could lose it.\r
Where nobody could take it away to keep it safe, because nobody would\r
think it was a thing to keep." His voice was growing vague. "I put it in\r
plain sight."\r
\r
"Where, Teodor?"\r
\r
But she had lost him. She saw it happen, the eyes going distant, the\r
mouth beginning to move, and then, very softly, the hum: climbing up and\r
falling back, climbing up and falling back.\r
\r
She sat with him until he slept. Then she sat a while longer, because\r
she did not know what else to do, with the broken shard in her own hands\r
now and the afternoon light of the orchard lamps coming through the\r
window across the blanket.\r
\r
It was the light that made her look up.\r
\r
The window of Teodor's room was old. It was thick and very green and a\r
little uneven, and where the glass met the frame, on the left side, the\r
light from the orchard lamps came through it wrongly. It did not pass\r
straight through. It broke, very faintly, into threads of green and\r
gold, the way her helmet lamp had broken on the marks of the first plate\r
in the dark of the Tube.\r
\r
\r
\r
XI\r
\r
The marks ran all the way around the edge of the pane, in a band no\r
wider than her little finger, hidden under the lip of the frame. When\r
Wren stood on the chair and pressed her cheek to the glass and looked\r
along it, she could see them going away from her like rows of tiny\r
footprints in frost.\r
\r
She did not wake Teodor. She went out very quietly and closed the door,\r
and walked down the corridor of the care ward, and at every room she\r
passed she looked at the window.\r
\r
Most of them had the band. Not all. The newer rooms at the end of the\r
ward had newer glass, clearer and paler, made in the years after\r
Teodor's hands had gone, and those were blank. But the older rooms had\r
his windows, and his windows had his marks.\r
\r
She stood in the corridor outside the care ward and thought about how\r
many windows there were in Tycho Low.\r
\r
Every hall that came near the surface had a glass roof. Every room on\r
the upper levels had at least one window, even if it looked out only on\r
a corridor. The orchard was walled with glass along its whole length.\r
The school had glass doors. The Commons had the great skylight, two\r
hundred panes, and the farms had their long gallery windows, and the\r
baths had their glass ceiling that the children liked to float on their\r
backs and look up through. She remembered, now, the story the old ones\r
told about the great re-glazing: how in the settlement's third decade\r
Teodor Vass had talked the council into replacing every window in Tycho\r
Low, the lumpy first glass of the Tube years, with good new panes, one\r
room at a time, for twenty years; how people had grumbled about the dust\r
and the draughts and the glassmaker who was never satisfied. For twenty\r
years, every pane in the settlement had come out of one glassworks, and\r
the man running the glassworks had gone home every night and copied the\r
settlement's memory into glass.\r
\r
He had not hidden the second copy. He had installed it.\r
\r
Wren ran.\r
\r
She ran to the glassworks, and pulled the inspection camera off its arm,\r
and ran with it to the nearest corridor window, and held it against the\r
edge of the pane while Bell looked.\r
\r
"Yes," said Bell, over the tablet, after a while. "The same notation.\r
Smaller. Each row is a single line of the staff pattern wound around the\r
edge of the pane, and the pattern continues from pane to pane, I think,\r
in the order the panes were made." A pause. "Wren. The first line on\r
this pane reads: _For Lio, who liked the windows._"\r
\r
She sat down on the floor of the corridor with the camera in her lap and\r
laughed until she cried, or cried until she laughed; she was never sure\r
afterward which it had been. A man going past with a basket of laundry\r
stopped and asked if she was all right, and she looked up at him and\r
said, "Yes. Yes. Look at your window," and he looked at her as though\r
she were mad, and went on.\r
\r
That evening she stood in the Commons again. This time she did not read\r
anything. She asked Bell to put the image from the camera up on the\r
great screen at the front of the hall, the marks along the edge of the\r
corridor window magnified until they were as tall as a person, and then\r
she asked everyone to look up.\r
\r
They looked up at the skylight. Two hundred green panes in their frames,\r
the lamps of the hall catching their edges, and the black sky beyond.\r
And around the edge of every one, if you knew to look, if you stood in\r
the right place, the faint band of frost that had been there the whole\r
of their lives, that every child in Tycho Low had looked up at and never\r
seen.\r
\r
"He put it in the windows," Wren said. Her voice carried in the silence.\r
"All of it. The registry. The letters. The tables. The whole Stack, up\r
to the year his hands went. He put it where nobody could take it away to\r
keep it safe. He put it where we'd have to live with it." She looked\r
around at the faces turned up to the glass. "We've been living inside\r
it. All this time."\r
\r
Nobody said anything. Then, somewhere in the gallery, somebody began to\r
clap, slowly, and somebody else joined in, and then the whole hall,\r
under the skylight, in the green light.\r
\r
\r
\r
XII\r
\r
Reading the windows took nineteen days and most of the settlement.\r
\r
There was no other way to do it. A plate could be carried to the\r
glassworks and slid under Bell's camera; a window could not. The panes\r
had to be read where they were, in their frames, and there were four\r
thousand six hundred of them, and the marks were smaller than on the\r
plates and sometimes scratched or clouded with forty years of cleaning.\r
And nobody knew, at the start, which windows held what.\r
\r
So Amara divided the settlement into districts, and Ines drew a map of\r
every pane in every district from the building plans, and the school\r
took paper and graphite and went out in pairs.\r
\r
It was the children who made the rubbings. They were small enough to\r
climb up into the frames and patient enough, once they understood it was\r
a treasure hunt, to lay the thin paper along the edge of a pane and rub\r
it with the flat of a graphite stick until the marks came up black and\r
clear. Each rubbing was labelled with the number of its pane on Ines's\r
map and carried to the Commons, where long tables had been set up under\r
the skylight, and the readers sat.\r
\r
The readers were the old ones. Wren had not expected that. But the\r
rubbings were long strips of five-lined staves, and it turned out that a\r
great many of the oldest people in Tycho Low had sung in the\r
settlement's choir in the years when Teodor led it, and could still read\r
a stave at sight. They sat at the long tables with the strips of paper\r
unrolled in front of them and sang the marks under their breath, softly,\r
each one a different row of a different song, so that the whole Commons,\r
for nineteen days, was full of a low, continuous murmur of music, like a\r
hive.\r
\r
The singing was not only for love of it. Bell could read the rubbings\r
faster than any choir, but the rubbings were imperfect, a smudge here, a\r
mark missed there; and where Bell was unsure of a note, it played what\r
it had read, and the singers listened, and said _no, that's wrong, it\r
goes up there_, and they were nearly always right. A wrong note in a\r
song is a thing the ear catches. A wrong digit in a table is a thing\r
that kills a tree.\r
\r
Some of the windows were gone. Panes had cracked over the years and been\r
replaced with new glass; walls had been cut through; a whole corridor on\r
the third level had been rebuilt after a fire in the thirtieth year. But\r
people remembered. A family on the second level had kept an old cracked\r
pane from their kitchen and used it as a table top for thirty years, and\r
brought it in on a trolley, wrapped in a blanket, with their initials\r
scratched in the corner. A woman who had been a child in the burned\r
corridor remembered that the glass from its windows had been taken out\r
before the rebuilding and stored, and after two days of searching it was\r
found in a storeroom behind the air plant, stacked in a crate and\r
forgotten, every pane still whole.\r
\r
Jonah read on crutches. He could not climb, so Ines gave him the\r
orchard, and he sat on a stool at the foot of each gallery window with\r
the camera on a pole and read the panes one by one, and in the evenings\r
he complained about his leg to anyone who would listen and said it was\r
the best work he had ever done.\r
\r
Wren did everything and slept very little. She carried rubbings. She\r
checked them against the map. She sat with Bell through the nights while\r
it stitched the readings together, pane after pane, strip after strip,\r
into the long continuous thread of Teodor's copy. She watched the\r
growing tables come back out of the glass one crop line at a time, the\r
same tables that had come from the niche, and then, on the eleventh day,\r
lines that had not come from the niche at all.\r
\r
Line one hundred and eighty-eight. Line one hundred and ninety. The\r
apples.\r
\r
Tycho Red was in the skylight. It was in the panes directly above the\r
place where Amara had stood on the day after the storm, telling them\r
that the tables were gone. It had been there the whole time, over their\r
heads, with the black sky showing through it.\r
\r
\r
\r
XIII\r
\r
Sefu thawed the seed on the twentieth day.\r
\r
He did it himself, in the vault below the farms, with his people\r
standing around him in their coats and breath hanging in the cold air,\r
reading each step of the protocol aloud from the plate and checking it\r
against the same step read out of the windows, the two copies agreeing\r
line for line. Then the trays of Tycho Red went up to the farm galleries\r
under their new schedule, blue at dawn and gold at noon, and everybody\r
in the settlement who could find an excuse went past the gallery\r
windows, over and over, for a week, to look at a great deal of wet earth\r
in which nothing seemed to be happening at all.\r
\r
On the ninth day the first shoots came up, thin and red-brown, like the\r
hair on the back of a hand.\r
\r
In the orchard, the two dying trees were put on their real table, the\r
one from the windows. One of them died anyway. The other put out, after\r
three weeks, a single leaf, very small and very green, at the end of a\r
bare branch, and Sefu took a photograph of it and sent it to every\r
tablet in Tycho Low without a word of explanation, and nobody needed\r
one.\r
\r
The relay came back on the day after that. The engineers had rebuilt it\r
from parts of three old landers and a great deal of hope, and when the\r
first message arrived from Earth, the whole Commons gathered to hear it\r
read.\r
\r
It was a kind message. The agency on Earth had heard of the storm. They\r
were deeply sorry. They wished to offer the settlement whatever help\r
they could; in particular, they still held the archive copy of Tycho\r
Low's records that had been sent thirty-one years before, and they would\r
transmit it at once, in full, at no charge.\r
\r
There was a silence in the Commons. Then someone laughed, and then a\r
great many people laughed, not unkindly, but the way you laugh at a\r
letter from an old aunt who has sent you a jumper three sizes too small.\r
\r
Amara wrote the reply herself. She thanked the agency for their\r
kindness. She told them that the settlement had recovered its records by\r
its own means and would shortly send them a full copy, the first in\r
thirty-one years, and that it would be grateful if they would keep it\r
somewhere other than the room in which they kept their own.\r
\r
Teodor died in the third week after the thaw.\r
\r
Wren was with him. The choir had come to the care ward that evening, as\r
they had every evening since the reading ended, and stood in the\r
corridor outside his door and sang, not the marks of the windows this\r
time but the songs he had taught them fifty years before, the old songs\r
from the cold city on the grey sea. He lay with his eyes closed and his\r
hands on the blanket, and sometimes his lips moved with the words. When\r
they came to the end and were quiet, he opened his eyes and looked at\r
the window.\r
\r
"Did you find it?" he said. He had asked her every day. Every day she\r
had told him.\r
\r
"We found it," Wren said. "All of it. It was in the windows."\r
\r
"Good," said Teodor. "That's good. She liked the windows." And then, as\r
if it were an afterthought, as if he were standing behind her at the\r
furnace with his hand on hers: "Now make another one."\r
\r
He went to sleep soon afterward. In the morning he did not wake up.\r
\r
They did not bury him in the Tube, because the Tube was sealed. They\r
buried him under the orchard, in the soil between two rows of apple\r
trees, as the settlement had buried its people for sixty years, and at\r
Wren's asking they set into the ground over him a small square of green\r
glass, the first pane she had made herself after the storm, with the\r
print of an old man's hand pressed into it while it was soft, and under\r
the hand, drawn with a point, five lines and a single note.\r
\r
\r
\r
XIV\r
\r
[Illustration]\r
\r
A year after the Long Noon, as people had begun to call the storm, the\r
settlement of Tycho Low kept its memory in fourteen places.\r
\r
There was a new Stack, three levels below the Commons, with three\r
arrays, and it was a good room and everybody knew it was one room. There\r
was a second in the farms, and a third in the school, and a fourth in a\r
sealed crate in the old infirmary of the Tube, which the engineers had\r
shored up and reopened, though nobody went as far as the broken niche. A\r
full copy had gone to Earth with a polite note about rooms. A copy had\r
gone to the mining outpost at Clavius, which had been startled to\r
receive it and had sent one of its own in return. Others sat in places\r
that only the council knew, and one sat in a place that only Wren knew,\r
and she had written down where it was and given the paper to her mother.\r
\r
And there were the windows. There would always be the windows.\r
\r
Wren kept the glassworks now, with Bell. The council had asked her, in\r
the spring, whether she would also keep the archive, and she had said\r
yes before Amara had finished the question. It was not, she found, a\r
very different job. Both of them were about heat and patience and not\r
looking away.\r
\r
Every evening, after the furnace, she sat at the inspection table with\r
the writing rig that Ines and Jonah had built for her out of the old\r
reader, a fine beam on a slow arm that could burn a mark into glass a\r
thousandth of a millimetre at a time. She copied the day's records: the\r
births and deaths, the ration counts, the tables as Sefu's people\r
changed them, the letters that anybody wished to leave. She copied them\r
in Teodor's notation, because the old singers could read it and the\r
children were learning to, and because a thing that can be sung can be\r
checked by ear. She used the new panes, the ones that would go into the\r
rooms being cut on the east side of the settlement, where the families\r
who had been born since the storm would live. Every pane she made\r
carried its band of marks around the edge, under the lip of the frame,\r
in plain sight.\r
\r
The orchard had come back. Not all of it; eleven trees had been lost,\r
and a handful of lines bred after Teodor's hands had gone, which were in\r
neither the niche nor the windows, were gone for good. Sefu kept a list\r
of them on the wall of his office with a line drawn under it, and said\r
that the list was a kind of copy too. But the lamps ran on their proper\r
tables, rose at dawn and gold at noon, and the bees went into the\r
gallery at the hour the windows said, and in the autumn of the year\r
after the storm the apple trees bore fruit.\r
\r
Wren took an apple to the square of green glass between the rows and sat\r
beside it and ate it, slowly, looking up through the gallery windows at\r
the black sky. It was a small, hard, slightly sour apple. It tasted, she\r
thought, like sixty-four years of somebody paying attention.\r
\r
That night she pulled a new pane from the furnace, and laid it on the\r
annealing table, and when it was cool she slid it under the beam. She\r
sat for a while with her hand on the control, thinking about what the\r
first line should be. Every plate Teodor had made had begun with a line\r
to Lio. She did not know yet who her plates were for. Perhaps for\r
everyone; perhaps for someone not yet born, on the east side, in a room\r
with a green window.\r
\r
In the end she wrote what she knew, and the beam began, note by note, to\r
sing it into the glass.\r
\r
_For Teodor, who kept two copies. We are keeping more._\r
\r
\r
\r
Transcriber's Note:\r
\r
This plain-text edition of "The Glass Archive" is the literary sample of\r
the Velm writing workshop. Words printed in italics are marked with\r
underscores, _like this_. The places of the pictures are marked\r
[Illustration]. Lines are wrapped for reading and paragraphs are\r
separated by blank lines; chapter numbers stand alone between blank\r
lines.\r
\r
The story is an original work, written for the workshop. It is dedicated\r
to the public domain under CC0 1.0: no permission is needed to use it in\r
any way.\r
\r
End of "The Glass Archive", by Maren Holt.\r
`;
