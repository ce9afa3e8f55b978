// The shapes of the JSON messages the live editing room sends, checked with
// zod; anything else is dropped. Only the room itself reads them, so zod comes
// with the room's code, not with the workspace's first script.
import { z } from "zod";
import { isLiveFilePath } from "./liveProtocol";

// The page's content security policy allows no eval: zod must not try to compile its checks
// (even its caught probe is reported as a violation). Set before any schema is made.
z.config({ jitless: true });

const boundedText = (max: number) => z.string().min(1).max(max);
const count = z.number().int().min(0);

export const livePersonSchema = z.object({
  id: boundedText(64),
  person: boundedText(64),
  name: boundedText(100),
  colour: z.number().int().min(0).max(5),
  file: z.string().refine(isLiveFilePath),
});

export const liveFileStateSchema = z.object({
  epoch: boundedText(64),
  version: count,
  revisionId: boundedText(64),
  dirty: z.boolean(),
  behind: z.object({ version: count, revisionId: boundedText(64) }).nullable(),
  gone: z.boolean(),
  eol: z.enum(["\n", "\r\n"]),
});

export const serverMessageSchema = z.discriminatedUnion("type", [
  z.object({
    type: z.literal("hello"),
    you: z.string(),
    people: z.array(livePersonSchema),
    file: liveFileStateSchema.nullish(),
  }),
  z.object({ type: z.literal("file"), file: liveFileStateSchema }),
  z.object({ type: z.literal("saving"), id: z.string(), text: z.string().nullable() }),
  z.object({ type: z.literal("people"), people: z.array(livePersonSchema) }),
  z.object({ type: z.literal("changed"), person: boundedText(64).nullable(), name: boundedText(100).nullable() }),
]);

export type LivePerson = z.infer<typeof livePersonSchema>;
export type LiveFileState = z.infer<typeof liveFileStateSchema>;
export type ServerMessage = z.infer<typeof serverMessageSchema>;

/** A text frame of the room as one of its messages; anything else is none. */
export function parseServerMessage(text: string): ServerMessage | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const parsed = serverMessageSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

