// A long SKILL.md for the editor benchmark: a front-matter block, then
// sections mixing everything the live mode draws (headings, emphasis, links,
// lists and tasks, quotes, fenced code, tables, images, math), repeated to the
// wanted size.

const section = (n: number) => `## Step ${n}: review the change

Read the **diff** first, then the *tests*, then the [guide](docs/guide-${n}.md). Keep
\`npm test\` green and mention :rocket: releases -- never force-push --- ever.

- [ ] check the public API of module ${n}
- [x] run the linters
  - nested item with a https://example.dev/${n} address
> Callouts quote the policy, see [policy](https://example.dev/policy/${n}).

\`\`\`ts
export function step${n}(input: string): number {
  return input.length * ${n};
}
\`\`\`

| Check | Owner | Result |
| :-- | :-: | --: |
| build | ci | ok |
| review ${n} | you | **pending** |

![Flow of step ${n}](img/step-${n}.png)

$$
x_${n} = a_${n} * b_${n}
$$

`;

export function syntheticSkill(bytes: number): string {
  let text = "---\nname: review-pr\ndescription: Reviews pull requests step by step before they are merged.\nlicense: MIT\n---\n\n# Reviewing pull requests\n\n";
  for (let n = 1; text.length < bytes; n += 1) text += section(n);
  return text;
}
