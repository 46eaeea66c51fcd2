// "The Allotment Array" by Teo Varga: an original short film written for Velm, dedicated to the
// public domain (CC0 1.0). Fourteen scenes in Fountain; the first opens with the title page.

export interface ScreenplayScene {
  readonly title: string;
  readonly text: string;
}

export const SCREENPLAY_SCENES: readonly ScreenplayScene[] = [
  {
    title: '1. EXT — Fenwick allotments, dusk',
    text: `Title: The Allotment Array
Credit: Written by
Author: Teo Varga
Source: An original screenplay for the Velm writing workshop
Draft date: 2 June 2025
Contact: Public domain (CC0 1.0)
\tThe Velm project

EXT. FENWICK ALLOTMENTS - DUSK

Rows of vegetable plots on a hillside above a small northern town. Bean poles, water butts, a scarecrow in a hi-vis vest.

On the roof of every garden shed sits an old satellite TV dish. Sixteen of them. All pointing at the same patch of sky.

AGNES PRYCE (71, wool hat, reading glasses on a cord) stands on a stepladder beside the biggest shed, tightening a bolt on a dish with a spanner.

Next plot over, DEREK (60s, allotment committee badge) leans on his spade.

DEREK
Committee's had another letter, Agnes.

AGNES
(not looking down)
Is it about the dishes?

DEREK
It's about the dishes.

AGNES
Tell the committee the dishes are doing science.

DEREK
Mrs. Okoro says hers is making her runner beans nervous.

Agnes climbs down, pats the side of the shed like a horse.

AGNES
Mrs. Okoro's runner beans have never been calm in their lives.

She goes inside. Derek shakes his head, smiling despite himself.`,
  },
  {
    title: '2. INT — The shed, continuous',
    text: `INT. AGNES'S SHED - CONTINUOUS

Cramped and warm. Seed trays on one shelf, radio receivers on the next. Cables run up through a hole in the roof. A laptop, a kettle, a biscuit tin.

Pinned above the bench: a faded photograph of a young man with a beard beside a small gold probe in a clean room. Handwritten underneath: _Emlyn & Heron-2, 1979._

Agnes puts on headphones. Turns a dial. On the laptop, a waterfall display of noise scrolls down the screen: grey snow.

She watches it the way other people watch a fire.

Nothing. Nothing.

Then, for a moment, a thin bright line flickers down the middle of the snow.

Agnes freezes.

It's gone.

She leans in, taps a key, scrolls back. The line is there in the recording: faint, straight, impossible.

AGNES
(whispering)
Hello. Who are you?

Outside, the last light goes off the hill.`,
  },
  {
    title: '3. INT — Agnes\'s kitchen, night',
    text: `INT. AGNES'S KITCHEN - NIGHT

A small terraced-house kitchen. Too many plants on the windowsill. A second mug on the draining board that nobody uses.

CARYS (40s, Agnes's daughter, work lanyard still on) stands by the door with a holdall. Behind her, THEO (15, hood up, earbuds in) looks at his phone.

CARYS
Three weeks, Mum. Just while I do the Leeds job.

AGNES
I know. You said.

CARYS
He needs feeding. He needs to be off that thing sometimes. And he needs to not be up a ladder on a shed roof at midnight.

AGNES
When have I ever put a child up a ladder?

CARYS
Me. Nineteen eighty-six. The comet.

AGNES
You saw the comet.

CARYS
I broke my wrist.

AGNES
(beat)
You saw the comet _first_.

Carys almost laughs. Doesn't. She looks at the second mug, then away.

CARYS
He misses his grandad too, you know. He just doesn't say.

Theo, not looking up, pulls one earbud out.

THEO
I can hear you.

CARYS
Good.

She kisses Theo on the top of his hood, and Agnes on the cheek, and goes. The door closes.

Agnes and Theo regard each other across the kitchen.

AGNES
Are you hungry?

THEO
No.

AGNES
Do you like beans?

THEO
(suspicious)
What kind of beans?

AGNES
The kind you pick.`,
  },
  {
    title: '4. EXT — Fenwick allotments, morning',
    text: `EXT. FENWICK ALLOTMENTS - MORNING

Bright and breezy. Theo, in borrowed wellies two sizes too big, pulls weeds from between rows of onions with great reluctance.

Agnes works the next row. She hums something tuneless.

THEO
Why are there TV dishes on all the sheds?

AGNES
Because no one person can afford a radio telescope. But sixteen people can each afford a shed.

THEO
That's not an answer.

AGNES
It's a very good answer. You just don't like it yet.

She points with her trowel, dish to dish across the plots.

AGNES (CONT'D)
One dish hears almost nothing. Sixteen dishes, listening together, spread out across the hill, with the timing just right...
(taps her temple)
Hear a great deal more.

THEO
What are you listening to?

Agnes straightens up. Considers him.

AGNES
Last night, something that shouldn't be there.

Theo stops weeding, for the first time.

THEO
Like aliens?

AGNES
Worse. Like your grandfather.`,
  },
  {
    title: '5. INT — The shed, night',
    text: `INT. AGNES'S SHED - NIGHT

The laptop glows. Theo sits on an upturned bucket, Agnes on the only stool. The waterfall display scrolls.

AGNES
Eight point four gigahertz. That's a deep-space band. Nothing on Earth should be there, and nothing round here has any business being there.

THEO
So what's there?

AGNES
Every night, four minutes earlier than the night before, for about forty minutes: a carrier. A single tone.
(points at the photo)
Heron-2. Your grandad built the radio on it. It went up in seventy-nine to look at the outer planets. It stopped answering in ninety-eight.

THEO
So it's dead.

AGNES
It's quiet. That's not the same thing.

On the screen: 22:11. The thin bright line appears, sharp, steady.

Theo leans in despite himself.

THEO
It's moving. Sideways. Look.

AGNES
(pleased)
Doppler. The Earth's turning under it. If it were a satellite it would slide much faster. This one's far away. Very far.

THEO
How far?

AGNES
Further than anything a shed should be able to hear.

Theo watches the line. Then pulls his laptop out of his bag.

THEO
Can I have the recording?

AGNES
What for?

THEO
If it's just a tone, why does it wobble like that?

Agnes looks at him, really looks, for the first time.`,
  },
  {
    title: '6. INT — Agnes\'s attic, day',
    text: `INT. AGNES'S ATTIC - DAY

Dust in a shaft of sunlight. Boxes labelled in a neat engineer's hand: _TAX 1990-95_, _CARYS SCHOOL_, _HERON_.

Theo kneels in front of the last one, pulls out ring binders, photographs, a paper model of the probe with one wing missing.

He opens a binder. Diagrams. Tables of numbers. A title page:

INSERT - BINDER PAGE

_HERON-2 TELEMETRY FRAME FORMAT. Rev. D. E. Pryce._

BACK TO SCENE

THEO
(calling down the hatch)
Gran! What's a sync word?

AGNES (O.S.)
A pattern at the start of each frame, so the receiver knows where to begin reading.

THEO
This says theirs was one-A, C-F, F-C, one-D.

A pause below. Then the creak of the ladder. Agnes's head appears through the hatch.

AGNES
Say that again.

THEO
One-A, C-F, F-C, one-D.

AGNES
(quietly)
He used to sing it. In the car. To the tune of "Ten Green Bottles."

Theo doesn't know what to do with that. He hands her the photo from the top of the box: young Emlyn and young Agnes, laughing, in front of a huge dish.

She holds it a long moment.

AGNES (CONT'D)
Bring the binder.`,
  },
  {
    title: '7. INT — The shed, night',
    text: `INT. AGNES'S SHED - NIGHT

Two laptops now. Theo types fast. Agnes watches the waterfall.

22:07. The line appears, four minutes earlier than last night.

THEO
Recording.

He runs a script. Columns of ones and zeroes pour down his screen, meaningless. He frowns, changes a number, runs it again.

AGNES
It's phase modulated. Very slow. He'd have dropped the rate right down to save power.

THEO
How slow?

AGNES
Try eight bits a second.

Theo types. Runs it.

The screen fills with hexadecimal. Theo scrolls, scrolls, and there it is, repeating, highlighted by his search:

INSERT - THEO'S SCREEN

_1ACFFC1D ... 1ACFFC1D ... 1ACFFC1D_

BACK TO SCENE

For a second neither of them breathes.

THEO
Gran.

AGNES
I see it.

THEO
It's actually him. It's actually his probe.

Agnes sits back on the stool. She takes off her glasses. Puts them back on.

AGNES
Forty-six years, and it still starts its sentences properly.`,
  },
  {
    title: '8. EXT — Fenwick allotments, day',
    text: `EXT. FENWICK ALLOTMENTS - DAY

A small crowd of PLOT HOLDERS has gathered by Agnes's shed: Derek, MRS. OKORO (70s, formidable), a YOUNG DAD with a toddler on his shoulders.

Theo stands on an upturned crate, laptop open, addressing them like a politician.

THEO
So every dish is a bit of one big dish. Your shed, your shed, your shed. Without yours, it doesn't hear it.

MRS. OKORO
And what does it hear?

THEO
A space probe that's been switched off since nineteen ninety-eight.

DEREK
Switched off things don't talk, son.

THEO
This one does. It woke up. Its orbit's brought it back round where its panels... where its power is enough again, and it's doing what it was built to do. Saying where it is.

MRS. OKORO
(to Agnes)
Is this true?

AGNES
Every word. He explains it better than I do.

Derek looks up at the dish on his own shed roof, as if seeing it for the first time.

DEREK
Mine's been helping with that?

THEO
Yours is the best aligned one on the whole hill.

Derek tries not to look proud. Fails.

DEREK
Well. I did use a spirit level.`,
  },
  {
    title: '9. INT — University radio lab, day',
    text: `INT. UNIVERSITY RADIO LAB - DAY

Clean, bright, full of monitors. DR. PRIYA NAIR (30s, lanyard, coffee) stands with arms folded while Theo sets his laptop on her bench. Agnes hovers.

PRIYA
Mrs. Pryce, I say this with great respect for your late husband. Heron-2 was declared lost when I was in primary school.

AGNES
It was declared lost. Nobody asked Heron.

Theo turns the laptop to face her. The frames. The sync word. A column of decoded numbers.

THEO
That's the spacecraft clock. It counts up one every frame. And these are temperatures, according to the binder.

Priya looks. Looks closer. Puts her coffee down.

PRIYA
Where did you get the pointing for this?

AGNES
I worked it out from his last orbit file. On the kitchen table. With a pencil.

Priya pulls a keyboard toward her, types. An orbit plot blooms on the big monitor. She drags a marker along it. Stops.

On the screen, two crosses: one labelled PREDICTED, one labelled ALLOTMENT. They sit almost on top of each other.

PRIYA
(very quietly)
Oh, that's not possible.

THEO
That's what Derek said.`,
  },
  {
    title: '10. INT — Agnes\'s kitchen, night',
    text: `INT. AGNES'S KITCHEN - NIGHT

Theo at the table with his laptop, surrounded by printouts. Agnes on the phone by the window.

AGNES
(into phone)
It was a university, Carys, not a nightclub.

CARYS (V.O.)
(filtered)
You took him to Manchester. On two trains. Without telling me.

AGNES
He told you. He sent you a picture of the big dish.

CARYS (V.O.)
(filtered)
He sent me a picture of a sandwich in front of the big dish.

Theo, not looking up from the screen:

THEO
It was a very good sandwich.

AGNES
(into phone)
Love. He's been out of bed before nine every day. He's talked to more people this week than in the last year. He's been happy.
(beat)
So have I.

A long silence on the line.

CARYS (V.O.)
(filtered, softer)
I'll come up Friday.

Agnes hangs up. Turns. Theo is staring at his screen, very still.

AGNES
What is it?

THEO
There's a bit at the end of every frame that isn't in the binder. Same every time. It's not numbers. I think it's letters.`,
  },
  {
    title: '11. INT — The shed, night',
    text: `INT. AGNES'S SHED - NIGHT

Both of them crammed on the bench, shoulder to shoulder. Theo's screen: a block of hexadecimal, one line highlighted.

THEO
It's an old code for letters. Every two digits is one letter. Four-E is N. Four-F is O. Five-three is S...

He types. The hex converts. Letter by letter, the words assemble on the screen.

INSERT - THEO'S SCREEN

_NOS DA, AGNES. E. 1998-03-14_

BACK TO SCENE

Agnes makes a small sound.

THEO
What's nos da?

AGNES
(barely)
Goodnight. It's Welsh. He was from Bangor.

She touches the screen with one finger, under the E.

AGNES (CONT'D)
The last week before they switched off the ground station. He sent a test command to the buffer. Just to see if it would take. He never told me what he sent.

THEO
It's been saying it the whole time? Since ninety-eight?

AGNES
To anyone who'd listen.

She laughs and it turns into something else. Theo, awkward, then not awkward, puts his arm round her. She leans into him.

On the laptop the line holds steady in the snow, saying goodnight, over and over, from beyond the planets.`,
  },
  {
    title: '12. EXT — Fenwick allotments, later',
    text: `EXT. FENWICK ALLOTMENTS - LATER

Night. Stars. The sixteen dishes are silhouettes against the sky.

Agnes sits on the bench outside the shed in her coat. Theo comes out with two mugs of tea and sits beside her.

THEO
Dr. Nair rang back.

AGNES
At this hour?

THEO
She's been up too. She says the university dish can transmit. Twenty-five metres. Proper. She says if we wanted, and if it's only a short one, there's fifteen minutes free on Saturday night.

Agnes holds her mug in both hands and doesn't drink.

AGNES
Send what?

THEO
I dunno. Something back.
(beat)
You never got to say it back. Did you.

Agnes looks up at the sky. A long time.

AGNES
Your grandfather used to say the universe is mostly waiting. Things leave, and the light takes its time, and everything you say arrives after you've said it.

THEO
So say it now. It'll arrive when it arrives.

Agnes looks at him sidelong.

AGNES
When did you get wise?

THEO
Tuesday. About half eleven.`,
  },
  {
    title: '13. INT — University control room, night',
    text: `INT. UNIVERSITY CONTROL ROOM - NIGHT

A wall of screens. Through a tall window, floodlit, the university's great dish turns slowly toward the sky.

Priya at the console. Agnes beside her. Behind them: Theo, Carys (just arrived, coat still on), Derek, and Mrs. Okoro in her best hat.

PRIYA
Heron's receiver will take forty-eight characters. Old code, upper case. It'll arrive in about nineteen hours. We won't hear anything back.

AGNES
I know.

Priya slides the keyboard over. Agnes looks at it.

She types, slowly, one finger.

INSERT - CONSOLE

_NOS DA, EMLYN. THEO SAYS HELLO. A._

BACK TO SCENE

Carys, behind her, puts a hand over her mouth.

PRIYA
Ready?

Agnes nods.

Priya presses a key. A tone sounds in the room, steady. On a screen, a bar fills. Outside the window, nothing visible changes at all.

MRS. OKORO
(whispering to Derek)
Is that it?

DEREK
(whispering)
It's radio, Bernice. You don't see it.

The bar reaches the end. The tone stops.

PRIYA
Sent.

Carys moves forward and takes her mother's hand. Agnes holds on.

CUT TO:`,
  },
  {
    title: '14. EXT — Fenwick allotments, dawn',
    text: `EXT. FENWICK ALLOTMENTS - DAWN

Autumn now. Frost on the cabbages. Mist lying in the valley below the town.

On the roof of Agnes's shed, a seventeenth dish, newer, with a hand-painted label: _THEO'S_.

Theo, in wellies that finally fit, pushes bean seeds into a new bed with his thumb. Agnes, beside him, drops them in one by one.

AGNES
Two to a hole. One for you, one for the pigeons.

THEO
Mum says I can come up every half term.

AGNES
Your mum says a lot of things.

THEO
She says you said it first.

Agnes smiles.

From the open door of the shed: a soft, steady tone from the speaker. On the laptop inside, a thin bright line in the snow.

Theo glances at it, the way you'd glance at a clock.

THEO (CONT'D)
He's early today.

AGNES
He was always early.

They go on planting. The sun comes up over the hill and catches, one after another, all seventeen dishes.

> THE END <`,
  },
];
